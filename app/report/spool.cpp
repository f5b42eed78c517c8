#include "report/spool.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/exit_status.hpp"

namespace app {
namespace {

[[noreturn]] void fail(const char* doing, int error) {
  throw Failure(Exit::failure, fmt::format("cannot {} the report's temporary file: {}; nothing of the run was kept. "
                                           "TMPDIR names the folder it goes to, /tmp when unset",
                                           doing, error != 0 ? std::strerror(error) : "failed"));
}

}  // namespace

// In TMPDIR, else /tmp. The file has no name (O_TMPFILE; where the file
// system cannot do that, it loses its name as soon as it is made), so that
// nothing is left of it however the program ends.
Spool::Spool() : file_(nullptr) {
  std::filesystem::path folder;
  try {
    folder = std::filesystem::temp_directory_path();
  } catch (const std::filesystem::filesystem_error& e) {
    fail("make", e.code().value());
  }
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string path = (folder / "pgdta-report-XXXXXX").string();
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) fail("make", errno);
    unlink(path.c_str());
  }
  file_ = fdopen(fd, "w+");
  if (file_ == nullptr) {
    const int error = errno;
    close(fd);
    fail("make", error);
  }
}

Spool::~Spool() { std::fclose(file_); }

void Spool::write(std::string_view piece) {
  if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) fail("write", errno);
}

void Spool::copy_to(const Sink& out) {
  if (std::fflush(file_) != 0) fail("write", errno);
  std::rewind(file_);
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file_);
    if (n > 0) out(std::string_view(buffer.data(), n));
    if (n < buffer.size()) break;
  }
  if (std::ferror(file_) != 0) fail("read", errno);
}

}  // namespace app
