#include "sdk/proxy/proxy_tunnel.hpp"

#include <boost/beast/http/status.hpp>

namespace ostrel {
namespace {

namespace http = boost::beast::http;

std::string status_text(unsigned status) {
  const auto known = http::int_to_status(status);
  if (known == http::status::unknown) return std::to_string(status);
  return std::to_string(status) + " " + std::string(http::obsolete_reason(known));
}

}  // namespace

http::request<http::empty_body> tunnel_request(const ServerUrl& target, const ProxyAddress& proxy) {
  http::request<http::empty_body> request{http::verb::connect, target.authority(), 11};
  request.set(http::field::host, target.authority());
  if (proxy.authorization) request.set(http::field::proxy_authorization, *proxy.authorization);
  return request;
}

std::expected<void, NetFailure> judge_tunnel_answer(unsigned status, const ServerUrl& target,
                                                    const ProxyAddress& proxy) {
  using Kind = NetFailureKind;
  const auto refusal = [](Kind kind, std::string text) {
    return std::unexpected(NetFailure{.kind = kind, .text = std::move(text)});
  };
  if (status >= 200 && status <= 299) return {};
  if (status == 407 && !proxy.authorization) {
    return refusal(Kind::ProxyNeedsCredentials,
                   proxy.described() + " wants credentials (" + status_text(status) +
                       "): give them in " + proxy.variable + " as http://user:password@host:port");
  }
  if (status == 407) {
    return refusal(Kind::ProxyRefusedCredentials,
                   proxy.described() + " refused the credentials given in " + proxy.variable +
                       " (" + status_text(status) + ")");
  }
  return refusal(Kind::ProxyRefusedTunnel, proxy.described() + " refused the tunnel to " +
                                               target.authority() + " (" + status_text(status) +
                                               ")");
}

}  // namespace ostrel
