/*
 * Writes an export's files so that either the whole of it stays or what was written is removed.
 * The constructor only looks at the folder; the first begin makes it if need be. Each file goes
 * through begin, add and end, in that order and one at a time, since fd_ and the last entry of
 * written_ stand for the file in hand. A failure is thrown with the cause from errno, and the
 * destructor then removes the listed files unless keep was called.
 */
#include "tables/export_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/exit_status.hpp"

namespace app {
namespace fs = std::filesystem;

namespace {

// Ends with errno as it was.
void close_keeping_errno(int fd) {
  // close may change errno, which fail reads afterwards for its message.
  const int error = errno;
  ::close(fd);
  errno = error;
}

}  // namespace

ExportFolder::ExportFolder(fs::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir_, ec);
  if (!fs::exists(status)) return;
  there_ = true;
  if (!fs::is_directory(status)) {
    throw Failure(Exit::bad_input, fmt::format("{} is there and is not a folder; export --all writes into a new or "
                                               "empty folder, and nothing was written",
                                               dir_.string()));
  }
  if (!fs::is_empty(dir_, ec) || ec) {
    throw Failure(Exit::bad_input, fmt::format("the folder {} is not empty; export --all writes into a new or empty "
                                               "folder and overwrites nothing, so nothing was written",
                                               dir_.string()));
  }
}

ExportFolder::~ExportFolder() {
  if (fd_ >= 0) ::close(fd_);
  if (kept_) return;
  std::error_code ec;
  for (auto it = written_.rbegin(); it != written_.rend(); ++it) fs::remove(*it, ec);
  // fs::remove takes a folder only when it is empty, so one in which others put files stays.
  if (made_) fs::remove(dir_, ec);
}

void ExportFolder::fail(const std::string& what, const fs::path& file) const {
  const int error = errno;
  throw Failure(Exit::failure, fmt::format("cannot {} {}: {}; nothing of the export is kept", what, file.string(),
                                           error != 0 ? std::strerror(error) : "failed"));
}

void ExportFolder::make() {
  if (there_) return;
  std::error_code ec;
  // False without an error means the folder has appeared since the constructor looked; it is not
  // taken over.
  if (!fs::create_directories(dir_, ec) || ec) {
    errno = ec ? ec.value() : EEXIST;
    fail("make the folder", dir_);
  }
  made_ = there_ = true;
}

void ExportFolder::sync_folder() {
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open the folder", dir_);
  // EINVAL comes from a file system that cannot sync a folder and is no failure.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    close_keeping_errno(fd);
    fail("write the folder", dir_);
  }
  ::close(fd);
}

void ExportFolder::write(const std::string& name, std::string_view bytes) {
  begin(name);
  add(bytes);
  end();
}

void ExportFolder::begin(const std::string& name) {
  make();
  const fs::path file = dir_ / name;
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) fail("create", file);
  // Listed only once O_EXCL has proved the file new, so the destructor removes no file that was
  // there before.
  written_.push_back(file);
}

void ExportFolder::add(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      close_keeping_errno(fd_);
      fd_ = -1;
      fail("write", written_.back());
    }
    done += static_cast<std::size_t>(n);
  }
}

void ExportFolder::end() {
  const int fd = fd_;
  // Cleared before the calls that can fail, so the destructor does not close the descriptor a
  // second time.
  fd_ = -1;
  if (::fsync(fd) != 0) {
    close_keeping_errno(fd);
    fail("write", written_.back());
  }
  if (::close(fd) != 0) fail("write", written_.back());
}

void ExportFolder::write_last(const std::string& name, std::string_view bytes) {
  const std::string partial = "." + name + ".partial";
  write(partial, bytes);
  const fs::path from = dir_ / partial;
  const fs::path to = dir_ / name;
  // Never over a file of that name that another program put there meanwhile.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) fail("write", to);
    // A file system that cannot refuse to replace: the name is checked first.
    std::error_code ec;
    if (fs::exists(to, ec)) {
      errno = EEXIST;
      fail("write", to);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) fail("write", to);
  }
  // From here the destructor must remove the file under its final name; until the rename it
  // removes the partial one.
  written_.back() = to;
  sync_folder();
}

}  // namespace app
