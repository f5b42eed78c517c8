/*
 * Converts text between UTF-8 and the supported encodings through iconv, refusing input it cannot
 * convert instead of replacing it. decode() and encode() each build a Converter for one call,
 * which either returns the whole result or gives the byte offset where it stopped. From that
 * offset they work out the line and the offending bytes for the EncodingError. For UTF-8 input the
 * conversion serves only as a check, and the original bytes are returned.
 */
#include "tables/text_encoding.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/text.hpp"

namespace app {
namespace {

const char* iconv_name(Encoding e) {
  switch (e) {
    case Encoding::latin1:
      return "ISO-8859-1";
    case Encoding::windows1252:
      return "WINDOWS-1252";
    case Encoding::utf8:
      break;
  }
  return "UTF-8";
}

// Lines count from 1 and only line feeds before `offset` matter: in "a\nbc", offset 3 has one
// before it, so the answer is 2.
std::size_t line_at(std::string_view text, std::size_t offset) {
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(offset);
  return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

std::string hex_bytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += fmt::format("{}0x{:02X}", out.empty() ? "" : " ", static_cast<unsigned char>(c));
  return out;
}

// The bytes of the UTF-8 character at the start of `text`, as far as they go.
std::string_view utf8_character(std::string_view text) {
  if (text.empty()) return text;
  const auto lead = static_cast<unsigned char>(text.front());
  // The lead byte gives the length: 0xC3 means 2 bytes, 0xE2 means 3. ASCII and stray continuation
  // bytes count as 1, and the min below keeps a sequence cut short within the text.
  const std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return text.substr(0, std::min(size, text.size()));
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    // iconv_open signals failure with -1, not null. Throwing here also means the destructor does
    // not run, so iconv_close never sees the invalid descriptor.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(fmt::format("cannot convert from {} to {}: {}", from, to, std::strerror(errno)));
    }
  }
  // A copy would share the descriptor and close it a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { iconv_close(cd_); }

  // `text` converted; nullopt with `stopped` at the offset of the first
  // input it cannot convert.
  std::optional<std::string> convert(std::string_view text, std::size_t& stopped) {
    std::string out;
    std::array<char, 4096> buffer{};
    char* in = const_cast<char*>(text.data());  // iconv's signature; it does not write the input
    std::size_t in_left = text.size();
    while (in_left > 0) {
      char* to = buffer.data();
      std::size_t to_left = buffer.size();
      const std::size_t done = iconv(cd_, &in, &in_left, &to, &to_left);
      out.append(buffer.data(), buffer.size() - to_left);
      // E2BIG only says the 4096-byte buffer is full; its content has already been appended, so
      // the loop goes on with an empty one. Any other error, an incomplete sequence at the end of
      // the text included, leaves `in` at the start of the input that failed, which gives the
      // offset.
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
        stopped = static_cast<std::size_t>(in - text.data());
        return std::nullopt;
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<Encoding> encoding_named(std::string_view name) {
  const std::string n = host::upper(name);
  if (n == "UTF-8" || n == "UTF8") return Encoding::utf8;
  if (n == "LATIN1" || n == "LATIN-1" || n == "ISO-8859-1") return Encoding::latin1;
  if (n == "WINDOWS-1252" || n == "CP1252") return Encoding::windows1252;
  return std::nullopt;
}

const char* encoding_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::latin1:
      return "latin1";
    case Encoding::windows1252:
      return "windows-1252";
    case Encoding::utf8:
      break;
  }
  return "utf-8";
}

std::string decode(std::string_view bytes, Encoding from) {
  std::size_t stopped = 0;
  if (from == Encoding::utf8) {
    // UTF-8 to UTF-8 lets code points past U+10FFFF through; UTF-32 does not.
    if (Converter("UTF-32LE", "UTF-8").convert(bytes, stopped)) return std::string(bytes);
    throw EncodingError(line_at(bytes, stopped), stopped,
                        fmt::format("byte {} is not UTF-8", hex_bytes(bytes.substr(stopped, 1))));
  }
  if (std::optional<std::string> text = Converter("UTF-8", iconv_name(from)).convert(bytes, stopped)) return *text;
  throw EncodingError(line_at(bytes, stopped), stopped,
                      fmt::format("byte {} is no character in {}", hex_bytes(bytes.substr(stopped, 1)),
                                  encoding_name(from)));
}

std::string encode(std::string_view text, Encoding to) {
  if (to == Encoding::utf8) return std::string(text);
  std::size_t stopped = 0;
  // For "é€" written to latin1, é converts and iconv stops at offset 2. The lead byte 0xE2 there
  // makes the character 3 bytes long, so the message shows € with 0xE2 0x82 0xAC.
  if (std::optional<std::string> bytes = Converter(iconv_name(to), "UTF-8").convert(text, stopped)) return *bytes;
  const std::string_view character = utf8_character(text.substr(stopped));
  throw EncodingError(line_at(text, stopped), stopped,
                      fmt::format("'{}' ({}) cannot be written in {}", character, hex_bytes(character),
                                  encoding_name(to)));
}

}  // namespace app
