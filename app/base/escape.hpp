#pragma once
// Data from the database as it appears in messages: every byte that could cut
// a message, break its lines or steer a terminal is written as an escape.
#include <string>
#include <string_view>

namespace app {

// `text` with C0 and C1 control characters, DEL, the bidirectional and line
// separator characters and bytes that are not UTF-8 written as \xNN, one per
// byte, and a backslash as \\; everything else as it is.
std::string escaped(std::string_view text);

// A message as the terminal is shown it: `text` escaped, but for the line
// breaks that the message itself is laid out in.
std::string escaped_lines(std::string_view text);

// `text` escaped as above, then fit for the text of an XML (SVG) element or
// attribute: &, <, >, " and ' written as entities.
std::string xml_escaped(std::string_view text);

}  // namespace app
