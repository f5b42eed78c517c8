/*
 * Builds the HTML that surrounds a page's content, and the small boxes and fields that go into it.
 * framed() puts the header, the title and a ready body together; the header depends on whether
 * there is a viewer and on the viewer's role. Plain text is escaped here through h() or h_lines(),
 * while the body is inserted as it stands, so whoever builds it must have escaped it.
 */
#include "web/html/frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/escape.hpp"

namespace app::web {

std::string h(std::string_view text) { return xml_escaped(text); }

// Cuts the text at each line break, escapes the pieces and joins them again, so the breaks
// themselves do not pass through xml_escaped(). For "a\nb" the first round takes "a" and sets `at`
// to 2, the second adds the break and "b". The loop runs while `at` <= size, so a break at the
// very end is kept; an empty text gives an empty result.
std::string h_lines(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (at > 0) out += '\n';
    out += xml_escaped(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A form that posts needs this field inside it, as the logout form in framed() has.
std::string csrf_field(const std::string& token) {
  return fmt::format(R"(<input type="hidden" name="csrf" value="{}">)", h(token));
}

std::string refusal_box(std::string_view message) {
  return fmt::format(R"(<pre class="refusal" role="alert">{}</pre>)", h_lines(message));
}

std::string notice_box(std::string_view message) {
  return fmt::format(R"(<pre class="notice" role="status">{}</pre>)", h_lines(message));
}

// The title is plain text and is escaped for both the title element and the heading; escaping it
// beforehand would show the entities to the reader.
std::string framed(const std::optional<Viewer>& viewer, std::string_view title, std::string_view body) {
  std::string header;
  if (viewer) {
    std::string nav = R"(<a href="/periods">Periods</a>)"
                      R"(<a href="/loans">Loans</a>)"
                      R"(<a href="/postings">Postings</a>)"
                      R"(<a href="/import">Import</a>)";
    // This decides only whether the link is shown; it does not guard the page behind it.
    if (may(viewer->role, Right::manage_users)) nav += R"(<a href="/users">Users</a>)";
    header = fmt::format(
        R"(<header><span class="brand">pgdta</span><nav>{}</nav>)"
        R"(<form class="logout" method="post" action="/logout">{}<span class="who">{} ({})</span> )"
        R"(<button type="submit">Log out</button></form></header>)",
        nav, csrf_field(viewer->csrf), h(viewer->name), name_of(viewer->role));
  } else {
    header = R"(<header><span class="brand">pgdta</span></header>)";
  }
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>{} - pgdta</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n"
      "<body>{}<main><h1>{}</h1>\n{}</main></body></html>\n",
      h(title), header, h(title), body);
}

// The view points at a string literal, so it stays valid for the whole run and the caller frees
// nothing.
std::string_view style_sheet() {
  return R"css(body { font-family: system-ui, sans-serif; margin: 0; color: #1c1c1c; background: #fafafa; }
header { display: flex; align-items: center; gap: 1.5em; padding: 0.6em 1.2em; background: #23395d; color: #fff; }
header a { color: #fff; margin-right: 1em; text-decoration: none; }
header a:hover { text-decoration: underline; }
.brand { font-weight: bold; letter-spacing: 0.05em; }
.logout { margin-left: auto; }
.who { margin-right: 0.5em; }
main { padding: 1em 1.5em; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; background: #fff; }
th, td { border: 1px solid #ccd; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
th { background: #e8ecf4; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
pre { background: #fff; border: 1px solid #ccd; padding: 0.6em; overflow-x: auto; }
pre.refusal { border-color: #b00020; background: #fdecee; color: #6d0012; white-space: pre-wrap; }
pre.notice { border-color: #2e7d32; background: #edf7ee; color: #1b4d1f; white-space: pre-wrap; }
form.inline { display: inline; margin-right: 0.3em; }
button { cursor: pointer; }
label { display: block; margin: 0.4em 0; }
)css";
}

}  // namespace app::web
