/*
 * Turns a proxy setting into a server address with optional Basic credentials, or into a failure
 * that names the variable it came from. The text is read twice: boost::urls supplies the scheme
 * and the credentials, parse_server_url the host and port. Both readings must succeed.
 */
#include "sdk/proxy/proxy_address.hpp"

#include <openssl/evp.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace ostrel {
namespace {

std::string basic_credentials(const std::string& user, const std::string& password) {
  const std::string pair = user + ":" + password;
  // Base64 writes 4 characters for every 3 bytes or part of them, and EVP_EncodeBlock adds a null.
  // A pair of 10 bytes needs 4 * 4 + 1 = 17; the returned size is 16, which keeps the null out of
  // the result.
  std::vector<unsigned char> encoded(4 * ((pair.size() + 2) / 3) + 1);
  const int size =
      EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(pair.data()),
                      static_cast<int>(pair.size()));
  return "Basic " + std::string(encoded.begin(), encoded.begin() + size);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Where a value's "%" does not start a percent-encoded byte, as a person would look for it; a
// password with a bare "%" is the usual cause, and the value itself is never quoted.
std::string stray_percent(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    // Both digits must lie within the text: in "a%4" the sign is at 1 and the size is 3, so 1 + 2
    // < 3 fails and the sign counts as stray.
    const bool encoded = at + 2 < text.size() &&
                         std::isxdigit(static_cast<unsigned char>(text[at + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(text[at + 2]));
    if (!encoded) {
      // The user and password end at an "@", so one further on places the sign among them.
      const bool in_credentials = text.find('@', at) != std::string_view::npos;
      return std::string("a \"%\" ") + (in_credentials ? "in the user or password " : "") +
             "that is not followed by two hexadecimal digits: write it as %25";
    }
  }
  return {};
}

}  // namespace

std::string ProxyAddress::described() const {
  return "the proxy " + server.authority() + " (from " + variable + ")";
}

std::expected<ProxyAddress, NetFailure> parse_proxy_address(const ProxySetting& setting) {
  const std::string& variable = setting.variable;
  // The fact is empty when every "%" is well formed and the fault lies elsewhere.
  const auto malformed = [&] {
    return std::unexpected(
        NetFailure{.kind = NetFailureKind::ProxyBadAddress,
                   .text = variable + " is not a proxy address: use http://host:port",
                   .fact = stray_percent(setting.value)});
  };
  std::string text = setting.value;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) text = "http://" + text;
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return malformed();
  // The view points into `text`, which must stay unchanged until the credentials are read below.
  const boost::urls::url_view& url = *parsed;

  const std::string scheme = lower(url.scheme());
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(
        NetFailure{.kind = NetFailureKind::ProxyUnsupported,
                   .text = variable + " names a " + scheme +
                           ":// proxy, which cannot be used: give an http:// or https:// proxy"});
  }
  // Read as the switchboard's address is: the host and port a CONNECT goes to come from one
  // reading.
  auto server = parse_server_url(text, UrlKind::Http, UserInfo::Ignored);
  if (!server) return malformed();

  ProxyAddress proxy;
  proxy.variable = variable;
  proxy.server = std::move(*server);
  // user() and password() return decoded text, so "p%40ss" is sent as "p@ss". A user without a
  // password is encoded as "user:".
  if (url.has_userinfo()) proxy.authorization = basic_credentials(url.user(), url.password());
  return proxy;
}

}  // namespace ostrel
