/*
 * Collects a report piece by piece in a temporary file, which the C library deletes on closing,
 * and copy_to then replays it from the start in blocks of up to 64 KiB, so the whole text is never
 * held in memory here.
 */
#include "spool.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "exit_status.hpp"

namespace app {
namespace {

[[noreturn]] void fail(const char* doing, int error) {
  throw Failure(Exit::failure, fmt::format("cannot {} the report's temporary file: {}", doing,
                                           error != 0 ? std::strerror(error) : "failed"));
}

}  // namespace

Spool::Spool() : file_(std::tmpfile()) {
  if (file_ == nullptr) fail("make", errno);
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
    // A short read means either the end or an error; ferror below tells them apart.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file_) != 0) fail("read", errno);
}

}  // namespace app
