// An absolute http(s) or ws(s) address, split into what a connection needs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ostrel {

struct ServerUrl {
  bool tls = false;
  std::string host;          // for name resolution: a name, or an IP address without brackets
  bool host_is_name = true;  // SNI is only sent for names, never for IP addresses
  std::string port;          // the given port or the scheme's default
  std::string host_header;   // the authority as written, for the Host header
  std::string target;        // path and query; "/" when the path is empty; no fragment

  // Connections to equal origins are interchangeable.
  std::string origin() const;
};

enum class UrlKind { Http, WebSocket };

// Accepts http/https (or ws/wss) addresses with a host; anything else, including user
// information or characters a URL may not hold, is refused with a reason.
std::expected<ServerUrl, std::string> parse_server_url(std::string_view text, UrlKind kind);

// Paths are appended to the switchboard's address as text, so an address with a query or a
// fragment would swallow them: such an address is refused with a reason.
std::expected<void, std::string> check_base_url(std::string_view base_url);

}  // namespace ostrel
