/*
 * Splits an address by parsing it with Boost.URL, refusing what a connection cannot use, and
 * copying the remaining parts into strings the result owns, since the parsed view only points into
 * the caller's text. A refusal returns at once with its reason, so a ServerUrl comes back only
 * when the checks have passed. check_base_url is a separate text search, which parse_server_url
 * does not run.
 */
#include "sdk/lib/server_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "sdk/lib/header_value.hpp"

#include <charconv>

namespace ostrel {

std::string ServerUrl::origin() const {
  std::string out = tls ? "https://[" : "http://[";
  out += host;
  out += "]:";
  out += port;
  return out;
}

std::expected<ServerUrl, std::string> parse_server_url(std::string_view text, UrlKind kind) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    return std::unexpected("the address is not a valid URL: " + parsed.error().message());
  }
  const boost::urls::url_view& url = *parsed;

  using boost::urls::scheme;
  const bool web_socket = kind == UrlKind::WebSocket;
  const scheme plain = web_socket ? scheme::ws : scheme::http;
  const scheme secure = web_socket ? scheme::wss : scheme::https;
  if (url.scheme_id() != plain && url.scheme_id() != secure) {
    return std::unexpected(web_socket ? "the address's scheme is not ws or wss"
                                      : "the address's scheme is not http or https");
  }
  if (url.has_userinfo()) {
    return std::unexpected("an address with user information is not supported");
  }
  if (url.encoded_host().empty()) return std::unexpected("the address has no host");

  ServerUrl result;
  result.tls = url.scheme_id() == secure;
  result.host = url.host_address();
  result.host_is_name = url.host_type() == boost::urls::host_type::name;
  // A colon with no digits after it takes the default port, like no colon at all.
  if (url.has_port() && !url.port().empty()) {
    const std::string_view port = url.port();
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // Trailing characters, 0, 65536 and numbers too large for unsigned all fail here.
    if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
      return std::unexpected("the address's port is not valid");
    }
    result.port = port;
  } else {
    result.port = result.tls ? "443" : "80";
  }
  result.host_header = url.encoded_host_and_port();
  if (result.host_header.size() > max_header_value) {
    return std::unexpected("the address's host is too long to send");
  }
  // An empty path with the query a=1 becomes /?a=1, as the request target has to start with a
  // slash.
  result.target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) {
    result.target += '?';
    result.target += url.encoded_query();
  }
  return result;
}

std::expected<void, std::string> check_base_url(std::string_view base_url) {
  // Neither character may stand unescaped anywhere before a query or a fragment.
  if (base_url.find_first_of("?#") != std::string_view::npos) {
    return std::unexpected("an address with a query or a fragment is not supported");
  }
  return {};
}

}  // namespace ostrel
