#pragma once
// The frame of every page: the header with the user and the logout button,
// the navigation, the style sheet the program serves; no scripts.
#include <optional>
#include <string>
#include <string_view>

#include "web/auth/role.hpp"

namespace app::web {

struct Viewer {
  std::string name;
  Role role = Role::viewer;
  std::string csrf;
};

// A whole HTML page around `body` (HTML already escaped); without a viewer,
// the frame of the login page.
std::string framed(const std::optional<Viewer>& viewer, std::string_view title, std::string_view body);

// Text as HTML: every datum goes through it.
std::string h(std::string_view text);
// Text of many lines as HTML for a <pre>: each line escaped as h() does,
// the line breaks kept.
std::string h_lines(std::string_view text);
// The hidden field that carries the CSRF token in a form.
std::string csrf_field(const std::string& token);
// A refusal, kept as the command words it, line by line.
std::string refusal_box(std::string_view message);
// What a write did.
std::string notice_box(std::string_view message);

// The style sheet, served at /style.css.
std::string_view style_sheet();

}  // namespace app::web
