#pragma once
// One request as a page or an API handler sees it: the request, the answer
// being made, the caller's session, and the site.
#include <httplib.h>

#include <optional>
#include <string>

#include "web/auth/sessions.hpp"
#include "web/html/frame.hpp"
#include "web/server/site.hpp"

namespace app::web {

struct Exchange {
  Site& site;
  const httplib::Request& request;
  httplib::Response& response;
  Session session;

  // A parameter of the query, of the form, or a member of a JSON body; ''
  // when absent.
  [[nodiscard]] std::string param(const std::string& name) const;
  // A parameter that must be there: bad usage naming it otherwise.
  [[nodiscard]] std::string required(const std::string& name) const;
  [[nodiscard]] Viewer viewer() const { return {session.user, session.role, session.csrf}; }

  // Answers with a whole page around `body`.
  void page(const std::string& title, const std::string& body, int status = 200) const;
  // Answers with JSON text.
  void json(const std::string& text, int status = 200) const;
};

// The value of cookie `name` in the request's Cookie header; '' when none.
std::string cookie(const httplib::Request& request, const std::string& name);

}  // namespace app::web
