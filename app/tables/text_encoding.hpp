#pragma once
// The character encodings a CSV file may be in, and turning a file's bytes
// into the UTF-8 the database keeps, or back (glibc's iconv).
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace app {

enum class Encoding { utf8, latin1, windows1252 };

// "utf-8", "latin1", "windows-1252", compared without regard to case; also
// "utf8", "iso-8859-1", "cp1252". nullopt for any other.
std::optional<Encoding> encoding_named(std::string_view name);
// The name it is given by: "utf-8", "latin1", "windows-1252".
const char* encoding_name(Encoding encoding);

// Bytes that are no character of the encoding (or, writing, a character the
// encoding has no byte for): the line they are on, from 1, and their offset
// in the text, from 0.
class EncodingError : public std::runtime_error {
 public:
  EncodingError(std::size_t line, std::size_t offset, const std::string& what)
      : std::runtime_error(what), line_(line), offset_(offset) {}
  [[nodiscard]] std::size_t line() const { return line_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }

 private:
  std::size_t line_;
  std::size_t offset_;
};

// `bytes` in `from`, as UTF-8: UTF-8 itself checked (no overlong form, no
// surrogate, nothing past U+10FFFF) and kept as it is. Throws EncodingError
// at the first byte that is no character.
std::string decode(std::string_view bytes, Encoding from);

// The UTF-8 `text` in `to`; in UTF-8, as it is. Throws EncodingError at the
// first character that `to` cannot write (or that is no UTF-8).
std::string encode(std::string_view text, Encoding to);

}  // namespace app
