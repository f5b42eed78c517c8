/*
 * Splits the text of --listen into a host and a port, throwing one usage error for whatever does
 * not fit. The port is cut off first and the brackets of an IPv6 host are taken off after.
 */
#include "cli/listen_option.hpp"

#include <fmt/format.h>

#include <charconv>

#include "base/escape.hpp"
#include "base/exit_status.hpp"

namespace app::cli {

ListenAddress listen_address(const std::string& text) {
  const auto bad = [&text] {
    return Failure(Exit::usage, fmt::format("--listen {} is not HOST:PORT (as 127.0.0.1:8080)", escaped(text)));
  };
  // The last colon is the one that counts, as an IPv6 host has its own: "[::1]:8080" splits at
  // index 5 into "[::1]" and "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw bad();
  ListenAddress a;
  a.host = text.substr(0, colon);
  if (a.host.front() == '[') {
    // Fewer than three characters cannot hold anything between the brackets, so "[]" is refused.
    if (a.host.size() < 3 || a.host.back() != ']') throw bad();
    a.host = a.host.substr(1, a.host.size() - 2);
  }
  const std::string port = text.substr(colon + 1);
  const char* end = port.data() + port.size();
  const auto [stop, error] = std::from_chars(port.data(), end, a.port);
  // Parsing must use up the whole text: "80x" stops early and is refused, as are an empty port, -1
  // and 70000.
  if (port.empty() || error != std::errc() || stop != end || a.port < 0 || a.port > 65535) throw bad();
  return a;
}

}  // namespace app::cli
