/*
 * Turns address text into a ServerUrl in one pass. Boost.URL settles the syntax, then scheme, user
 * information, host, port and header length are checked in that order, and the first check that
 * fails ends the work with a BadAddress failure. The host and host_is_name must be filled before
 * written_host() builds the Host header, which then gets the port appended. The helpers for the
 * base address look at the raw text alone, without parsing it.
 */
#include "sdk/text/server_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "sdk/text/header_value.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ostrel {
namespace {

// What a name to resolve can hold, percent-decoded: letters, digits and "-._~". Anything else
// (control characters, spaces, ":", "/", "@", ...) would change what a request line, a Host
// header or a CONNECT target says.
bool is_host_name(std::string_view host) {
  // The parameter is unsigned char because std::isalnum is undefined for negative values. An empty
  // host would pass here; parse_server_url refuses it earlier.
  return std::ranges::all_of(host, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

std::unexpected<NetFailure> bad_address(std::string text) {
  return std::unexpected(NetFailure{.kind = NetFailureKind::BadAddress, .text = std::move(text)});
}

}  // namespace

std::string ServerUrl::origin() const {
  std::string out = tls ? "https://[" : "http://[";
  out += host;
  out += "]:";
  out += port;
  return out;
}

std::string ServerUrl::written_host() const {
  const bool bracketed = !host_is_name && host.find(':') != std::string::npos;
  return bracketed ? "[" + host + "]" : host;
}

std::expected<ServerUrl, NetFailure> parse_server_url(std::string_view text, UrlKind kind,
                                                      UserInfo user_info) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) {
    // The reader's own words mean little to a person: the fact says it plainly.
    auto failure = bad_address("the address is not a valid URL: " + parsed.error().message());
    failure.error().fact = "it is not written as a URL, like https://switchboard.example:8443";
    return failure;
  }
  const boost::urls::url_view& url = *parsed;

  using boost::urls::scheme;
  const bool web_socket = kind == UrlKind::WebSocket;
  const scheme plain = web_socket ? scheme::ws : scheme::http;
  const scheme secure = web_socket ? scheme::wss : scheme::https;
  if (url.scheme_id() != plain && url.scheme_id() != secure) {
    return bad_address(web_socket ? "the address's scheme is not ws or wss"
                                  : "the address's scheme is not http or https");
  }
  if (url.has_userinfo() && user_info == UserInfo::Refused) {
    return bad_address("an address with user information is not supported");
  }
  if (url.encoded_host().empty()) return bad_address("the address has no host");
  // The URL reader lets "host:1:9" or "host:-1" through as a port and a path without its "/".
  if (!url.encoded_path().empty() && !url.encoded_path().starts_with('/')) {
    return bad_address("the address's port is not valid");
  }

  ServerUrl result;
  result.tls = url.scheme_id() == secure;
  switch (url.host_type()) {
    case boost::urls::host_type::name:
      // host_name() is percent-decoded, so a%2Fb arrives as a/b and is refused for its slash.
      result.host = url.host_name();
      if (!is_host_name(result.host)) {
        return bad_address("the address's host holds characters a host name cannot hold");
      }
      break;
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      result.host = url.host_address();
      result.host_is_name = false;
      break;
    default:
      return bad_address("the address's host is not a name or an IP address");
  }
  result.host_header = result.written_host();
  // A bare colon, as in "h:", counts as no port. A default port stays out of the Host header, but
  // a written one is kept there even when it equals the default.
  if (url.has_port() && !url.port().empty()) {
    const std::string_view port = url.port();
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535) {
      return bad_address("the address's port is not valid");
    }
    result.port = std::to_string(number);
    result.host_header += ":" + result.port;
  } else {
    result.port = result.tls ? "443" : "80";
  }
  if (result.host_header.size() > max_header_value) {
    return bad_address("the address's host is too long to send");
  }
  result.target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) {
    result.target += '?';
    result.target += url.encoded_query();
  }
  return result;
}

// The result points into the caller's text, which must outlive it; a text of slashes alone gives
// an empty view.
std::string_view without_trailing_slashes(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

std::expected<void, NetFailure> check_base_url(std::string_view base_url) {
  // Neither character may stand unescaped anywhere before a query or a fragment.
  if (base_url.find_first_of("?#") != std::string_view::npos) {
    return bad_address("an address with a query or a fragment is not supported");
  }
  return {};
}

}  // namespace ostrel
