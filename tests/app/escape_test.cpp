// Data in messages: what passes as it is, and what is written as escapes.
#include "base/escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escaped, ControlCharactersAndBrokenTextBecomeEscapes) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"L-0001 Peña 20 %", "L-0001 Peña 20 %"},
      {"\xf0\x9f\x98\x80 \xe2\x82\xac", "\xf0\x9f\x98\x80 \xe2\x82\xac"},  // four- and three-byte characters
      {"P\0Q"s, "P\\x00Q"},
      {"\x1b[2J\x07", "\\x1b[2J\\x07"},
      {"a\nb\tc\rd\x7f", "a\\x0ab\\x09c\\x0dd\\x7f"},
      {"C:\\pay", "C:\\\\pay"},  // so that an escape in the data cannot pass for one of ours
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},  // C1: a terminal's control sequence introducer
      {"abc\xe2\x80\xae" "fed", "abc\\xe2\\x80\\xaefed"},  // right-to-left override
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},                 // line separator
      {"\xff\xfe", "\\xff\\xfe"},
      {"cut \xc3", "cut \\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf"},          // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(app::escaped(c.in), c.out) << c.out;
}

TEST(Escaped, ForXmlTheMarkupCharactersBecomeEntitiesToo) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"P&L <1> \"a\" 'b'", "P&amp;L &lt;1&gt; &quot;a&quot; &apos;b&apos;"},
      {"Peña\x1b]0;x\x07", "Peña\\x1b]0;x\\x07"},  // no control character reaches the picture
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::xml_escaped(c.in), c.out) << c.out;
}

}  // namespace
