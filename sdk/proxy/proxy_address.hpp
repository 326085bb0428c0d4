// A proxy's address as an environment variable gives it: where to connect, whether to speak
// TLS to the proxy itself, and the credentials it may want.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/proxy/proxy_choice.hpp"
#include "sdk/text/server_url.hpp"

#include <expected>
#include <optional>
#include <string>

namespace ostrel {

struct ProxyAddress {
  std::string variable;  // where it was set
  ServerUrl server;      // tls: an https:// proxy; only host, port and tls are used
  std::optional<std::string> authorization;  // the Proxy-Authorization value, when given

  // "the proxy HOST:PORT (from VARIABLE)": never the credentials.
  std::string described() const;
};

// "http://host:port", "host:port" (taken as http), "https://host:port"; ports default to 80 and
// 443. Credentials ("http://user:p%40ss@host") are percent-decoded for Basic authentication.
// Other schemes (socks5://, ...) and malformed values fail with a text naming the variable,
// never quoting the value, which may hold a password; a malformed one's fact names a "%" that
// starts no percent-encoded byte.
std::expected<ProxyAddress, NetFailure> parse_proxy_address(const ProxySetting& setting);

}  // namespace ostrel
