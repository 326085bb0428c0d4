// An absolute http(s) or ws(s) address, split into what a connection needs.
#pragma once

#include "sdk/failure/net_failure.hpp"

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
  // The host as an address writes it: an IPv6 address in brackets.
  std::string written_host() const;
  // Host and port ("[::1]:8443"), as a CONNECT request and messages name the server.
  std::string authority() const { return written_host() + ":" + port; }
};

enum class UrlKind { Http, WebSocket };
enum class UserInfo { Refused, Ignored };

// The one reading of an address, for requests, the stream, the proxy choice and CONNECT alike:
// http/https (or ws/wss) with a host and, when given, a port from 1 to 65535. A host that,
// percent-decoded, holds anything a host name or IP address cannot (control characters, spaces,
// separators), user information (unless ignored, for proxies), and characters a URL may not
// hold are refused with a reason (kind BadAddress). The Host header is written from the same host
// and port.
std::expected<ServerUrl, NetFailure> parse_server_url(std::string_view text, UrlKind kind,
                                                      UserInfo user_info = UserInfo::Refused);

// Paths are appended to the switchboard's address as text, so an address with a query or a
// fragment would swallow them: such an address is refused with a reason.
std::expected<void, NetFailure> check_base_url(std::string_view base_url);

// The switchboard's address without the slashes it may end with, so paths can be appended.
std::string_view without_trailing_slashes(std::string_view base_url);

}  // namespace ostrel
