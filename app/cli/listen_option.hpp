#pragma once
// --listen HOST:PORT, the address the web page is served on.
#include <string>

namespace app::cli {

struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 8080;
};

// "HOST:PORT" or "[V6]:PORT", a port from 0 (any free one) to 65535; bad
// usage naming the option otherwise.
ListenAddress listen_address(const std::string& text);

}  // namespace app::cli
