#include "sdk/proxy/proxy_address.hpp"
#include "sdk/proxy/proxy_tunnel.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ProxyAddress, ReadsTheFormsToolsAccept) {
  struct Case {
    std::string value;
    bool tls;
    std::string host;
    std::string port;
    std::optional<std::string> authorization;
  };
  const Case cases[] = {
      {"http://proxy.corp:3128", false, "proxy.corp", "3128"},
      {"proxy.corp:3128", false, "proxy.corp", "3128"},
      {"HTTP://proxy.corp:3128/", false, "proxy.corp", "3128"},
      {"http://proxy.corp", false, "proxy.corp", "80"},
      {"https://proxy.corp", true, "proxy.corp", "443"},
      {"Https://proxy.corp:8443", true, "proxy.corp", "8443"},
      {"http://[::1]:3128", false, "::1", "3128"},
      // "user:p@ss" percent-encoded; Basic is base64 of the decoded pair.
      {"http://user:p%40ss@proxy:3128", false, "proxy", "3128", "Basic dXNlcjpwQHNz"},
      {"user:secret@proxy:3128", false, "proxy", "3128", "Basic dXNlcjpzZWNyZXQ="},
      {"http://user@proxy:3128", false, "proxy", "3128", "Basic dXNlcjo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto proxy = parse_proxy_address({"HTTPS_PROXY", c.value});
    ASSERT_TRUE(proxy) << proxy.error().text;
    EXPECT_EQ(proxy->server.tls, c.tls);
    EXPECT_EQ(proxy->server.host, c.host);
    EXPECT_EQ(proxy->server.port, c.port);
    EXPECT_EQ(proxy->authorization, c.authorization);
    EXPECT_EQ(proxy->variable, "HTTPS_PROXY");
  }
}

TEST(ProxyAddress, RefusesWhatItCannotUseNamingTheVariableNotTheValue) {
  struct Case {
    std::string value;
    std::string error;
    std::string fact{};
  };
  const Case cases[] = {
      {"socks5://user:hunter2@proxy:1080",
       "ALL_PROXY names a socks5:// proxy, which cannot be used: give an http:// or https:// "
       "proxy"},
      {"SOCKS5H://proxy:1080",
       "ALL_PROXY names a socks5h:// proxy, which cannot be used: give an http:// or https:// "
       "proxy"},
      {"ftp://proxy:21",
       "ALL_PROXY names a ftp:// proxy, which cannot be used: give an http:// or https:// proxy"},
      {"http://:3128", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://user:hunter2@proxy:99999", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://proxy:3128 x", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://127.0.0.1:-1", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://h:p:p", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"h:3128:1", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://proxy:0", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://proxy:65536", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://pro%0d%0axy:3128", "ALL_PROXY is not a proxy address: use http://host:port"},
      {"http://ada:50%off@proxy:3128", "ALL_PROXY is not a proxy address: use http://host:port",
       "a \"%\" in the user or password that is not followed by two hexadecimal digits: write it "
       "as %25"},
  };
  for (const auto& c : cases) {
    const auto proxy = parse_proxy_address({"ALL_PROXY", c.value});
    ASSERT_FALSE(proxy) << c.value;
    EXPECT_EQ(proxy.error().text, c.error);
    EXPECT_EQ(proxy.error().fact, c.fact) << c.value;
    EXPECT_EQ(proxy.error().kind,
              c.value.find("://") != std::string::npos && !c.value.starts_with("http")
                  ? NetFailureKind::ProxyUnsupported
                  : NetFailureKind::ProxyBadAddress)
        << c.value;
  }
}

TEST(ProxyTunnel, AsksForTheTargetWithTheProxysCredentialsOnly) {
  const auto target = parse_server_url("https://sb.example:8443/v1/me", UrlKind::Http);
  const auto v6 = parse_server_url("wss://[2001:db8::5]/v1/stream", UrlKind::WebSocket);
  const auto proxy = parse_proxy_address({"HTTPS_PROXY", "http://u:p@proxy:3128"});
  ASSERT_TRUE(target && v6 && proxy);

  const auto request = tunnel_request(*target, *proxy);
  EXPECT_EQ(request.method(), boost::beast::http::verb::connect);
  EXPECT_EQ(request.target(), "sb.example:8443");
  EXPECT_EQ(request[boost::beast::http::field::host], "sb.example:8443");
  EXPECT_EQ(request[boost::beast::http::field::proxy_authorization], "Basic dTpw");
  EXPECT_EQ(request.count(boost::beast::http::field::authorization), 0u);
  EXPECT_EQ(tunnel_request(*v6, *proxy).target(), "[2001:db8::5]:443");

  const auto anonymous = parse_proxy_address({"HTTPS_PROXY", "proxy:3128"});
  EXPECT_EQ(
      tunnel_request(*target, *anonymous).count(boost::beast::http::field::proxy_authorization),
      0u);
}

TEST(ProxyTunnel, JudgesTheAnswerInWordsAPersonCanActOn) {
  const auto target = parse_server_url("https://sb.example/", UrlKind::Http);
  const auto anonymous = parse_proxy_address({"HTTPS_PROXY", "proxy:3128"});
  const auto with_credentials = parse_proxy_address({"HTTP_PROXY", "http://u:hunter2@[::1]:3128"});
  ASSERT_TRUE(target && anonymous && with_credentials);
  struct Case {
    unsigned status;
    const ProxyAddress& proxy;
    std::optional<std::string> error;
    NetFailureKind kind = NetFailureKind::ProxyRefusedTunnel;
  };
  const Case cases[] = {
      {200, *anonymous, std::nullopt},
      {204, *anonymous, std::nullopt},
      {407, *anonymous,
       "the proxy proxy:3128 (from HTTPS_PROXY) wants credentials (407 Proxy Authentication "
       "Required): give them in HTTPS_PROXY as http://user:password@host:port",
       NetFailureKind::ProxyNeedsCredentials},
      {407, *with_credentials,
       "the proxy [::1]:3128 (from HTTP_PROXY) refused the credentials given in HTTP_PROXY (407 "
       "Proxy Authentication Required)",
       NetFailureKind::ProxyRefusedCredentials},
      {403, *anonymous,
       "the proxy proxy:3128 (from HTTPS_PROXY) refused the tunnel to sb.example:443 (403 "
       "Forbidden)"},
      {302, *anonymous,
       "the proxy proxy:3128 (from HTTPS_PROXY) refused the tunnel to sb.example:443 (302 Found)"},
      {555, *anonymous,
       "the proxy proxy:3128 (from HTTPS_PROXY) refused the tunnel to sb.example:443 (555)"},
  };
  for (const auto& c : cases) {
    const auto verdict = judge_tunnel_answer(c.status, *target, c.proxy);
    EXPECT_EQ(verdict ? std::nullopt : std::optional(verdict.error().text), c.error) << c.status;
    if (!verdict) {
      EXPECT_EQ(verdict.error().kind, c.kind) << c.status;
    }
  }
}

}  // namespace
}  // namespace ostrel
