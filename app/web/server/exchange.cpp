/*
 * Gives handlers a request's parameters by name, however they were sent, and sets their answers as
 * a framed page or as JSON. param tries the query and form first, then a multipart field, then a
 * JSON body.
 */
#include "web/server/exchange.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/exit_status.hpp"

namespace app::web {

std::string Exchange::param(const std::string& name) const {
  if (request.has_param(name.c_str())) return request.get_param_value(name.c_str());
  // A part with a file name is an upload and is not taken as a parameter.
  if (request.has_file(name) && request.get_file_value(name).filename.empty()) {
    return request.get_file_value(name).content;
  }
  if (request.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
    // Parsing without exceptions makes a malformed body a discarded value, which is no object, so
    // the parameter reads as absent.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_object() && body.contains(name)) {
      const nlohmann::json& value = body[name];
      if (value.is_string()) return value.get<std::string>();
      // False reads like an absent parameter, so required refuses it; a number such as 12 comes
      // out below as its JSON text.
      if (value.is_boolean()) return value.get<bool>() ? "1" : "";
      if (!value.is_null()) return value.dump();
    }
  }
  return {};
}

std::string Exchange::required(const std::string& name) const {
  std::string value = param(name);
  if (value.empty()) throw Failure(Exit::usage, fmt::format("the request names no {}: give {}=...", name, name));
  return value;
}

void Exchange::page(const std::string& title, const std::string& body, int status) const {
  response.status = status;
  response.set_content(framed(viewer(), title, body), "text/html; charset=utf-8");
}

void Exchange::json(const std::string& text, int status) const {
  response.status = status;
  response.set_content(text, "application/json");
}

std::string cookie(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    const std::size_t end = std::min(header.find(';', at), header.size());
    std::string_view pair(header.data() + at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // Splits at the first '=', so a value that holds more of them stays whole.
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace app::web
