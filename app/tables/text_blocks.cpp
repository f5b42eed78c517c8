/*
 * Hands out a text file as UTF-8 in pieces that end at line feeds. The constructor opens the
 * source, first copying standard input to a temporary file, since a pipe cannot be read twice.
 * Each next() joins the tail left by the call before with fresh bytes, cuts after the last line
 * feed and decodes the result. A running offset and line count turn an error's place in the block
 * into its place in the file.
 */
#include "tables/text_blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/exit_status.hpp"

namespace app {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

// Standard input copied into an unnamed temporary file, at its start.
std::FILE* kept_standard_input() {
  std::FILE* kept = std::tmpfile();
  if (kept == nullptr) {
    throw Failure(Exit::failure, fmt::format("cannot make a temporary file for standard input: {}",
                                             std::strerror(errno)));
  }
  std::array<char, 1 << 16> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    if (std::fwrite(buffer.data(), 1, got, kept) != got) {
      std::fclose(kept);
      throw Failure(Exit::failure, fmt::format("cannot keep standard input in a temporary file: {}",
                                               std::strerror(errno)));
    }
  }
  if (std::ferror(stdin) != 0) {
    std::fclose(kept);
    throw Failure(Exit::failure, "cannot read standard input");
  }
  // The stream was just written to; C requires a repositioning before it may be read, and reading
  // has to begin at byte 0.
  std::rewind(kept);
  return kept;
}

}  // namespace

TextBlocks::TextBlocks(const std::string& file, Encoding encoding) : name_(file), encoding_(encoding) {
  if (file == "-") {
    file_.reset(kept_standard_input());
  } else {
    file_.reset(std::fopen(file.c_str(), "rb"));
    if (!file_) throw Failure(Exit::usage, fmt::format("cannot read {}: no such file, or not readable", file));
  }
}

std::optional<std::string> TextBlocks::next() {
  std::string bytes = std::move(carried_);
  carried_.clear();
  // A block ends at its last line feed; one longer than a block reads on.
  std::size_t end = std::string::npos;
  while (!at_end_ && end == std::string::npos) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kBlockBytes);
    const std::size_t got = std::fread(bytes.data() + had, 1, kBlockBytes, file_.get());
    bytes.resize(had + got);
    if (got < kBlockBytes) {
      if (std::ferror(file_.get()) != 0) throw Failure(Exit::failure, fmt::format("cannot read {}", name_));
      at_end_ = true;
    }
    end = bytes.rfind('\n');
  }
  if (bytes.empty()) return std::nullopt;
  // Cutting after a line feed never splits a character, as no multibyte UTF-8 sequence contains
  // that byte. At the file's end there is no cut, so a last line without a line feed is still
  // returned.
  if (!at_end_) {
    carried_ = bytes.substr(end + 1);
    bytes.resize(end + 1);
  }
  const std::size_t offset = offset_;
  const std::size_t lines = lines_before_;
  offset_ += bytes.size();
  lines_before_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  try {
    return decode(bytes, encoding_);
  } catch (const EncodingError& e) {
    throw EncodingError(lines + e.line(), offset + e.offset(), e.what());
  }
}

// Clears the tail and counters along with the file position; a stale at_end_ would make next()
// return nullopt at once.
void TextBlocks::rewind() {
  std::rewind(file_.get());
  carried_.clear();
  offset_ = 0;
  lines_before_ = 0;
  at_end_ = false;
}

}  // namespace app
