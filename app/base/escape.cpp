/*
 * Turns arbitrary bytes into printable text in one pass from left to right: what starts at the
 * current byte is either copied or written as one \xNN for each of its bytes. The loop asks a
 * UTF-8 decoder how long the next sequence is and moves on by exactly that much. The line-wise and
 * the XML forms are both built on that loop.
 */
#include "base/escape.hpp"

#include <cstdint>

namespace app {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there
// is none (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t utf8_length(std::string_view s, char32_t& code) {
  // `s` must hold at least one byte; the loop in escaped() stops before its text is empty.
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  struct Lead {
    std::uint8_t first, last, bits;
    std::size_t length;
    char32_t min;
  };
  // Bytes 0x80 to 0xc1 and 0xf5 to 0xff are in no row, so they leave n at 0. `min` is the first
  // code point that needs the length: e0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong.
  constexpr Lead kLeads[] = {{0xc2, 0xdf, 0x1f, 2, 0x80}, {0xe0, 0xef, 0x0f, 3, 0x800}, {0xf0, 0xf4, 0x07, 4, 0x10000}};
  std::size_t n = 0;
  char32_t min = 0;
  for (const Lead& l : kLeads) {
    if (b0 >= l.first && b0 <= l.last) {
      n = l.length;
      min = l.min;
      code = b0 & l.bits;
    }
  }
  if (n == 0) return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (b & 0x3fu);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return n;
}

// Characters that look like nothing but reorder or break what follows them.
bool invisible_control(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, std::string_view bytes) {
  constexpr const char* kDigits = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto b = static_cast<std::uint8_t>(text[0]);
    std::size_t n = 1;
    // Doubled, so that a \x41 spelled out in the data cannot be taken for an escaped byte.
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7f) {
      out += text[0];
    } else if (b < 0x80) {
      append_hex(out, text.substr(0, 1));
    } else {
      char32_t code = 0;
      n = utf8_length(text, code);
      if (n == 0) {
        // Only one byte is given up, so that a good character after a broken one is still read:
        // 0xc3 before 'A' gives \xc3A.
        n = 1;
        append_hex(out, text.substr(0, 1));
      } else if (invisible_control(code)) {
        append_hex(out, text.substr(0, n));
      } else {
        out.append(text.substr(0, n));
      }
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string escaped_lines(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out += escaped(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

std::string xml_escaped(std::string_view text) {
  std::string out;
  for (const char c : escaped(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace app
