#include "sdk/proxy/proxy_choice.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

ServerUrl target(std::string_view text) {
  auto url = parse_server_url(text, text.starts_with("ws") ? UrlKind::WebSocket : UrlKind::Http);
  EXPECT_TRUE(url) << text;
  return url.value_or(ServerUrl{});
}

TEST(ProxyChoice, TakesTheVariableThatAppliesToTheScheme) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    std::string_view url;
    Env env;
    std::optional<std::string> variable;  // nothing: direct
  };
  const Case cases[] = {
      {"https://sb.example", {}, std::nullopt},
      {"https://sb.example", {{"HTTPS_PROXY", "p:1"}}, "HTTPS_PROXY"},
      {"wss://sb.example", {{"HTTPS_PROXY", "p:1"}}, "HTTPS_PROXY"},
      {"https://sb.example", {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:1"}}, "https_proxy"},
      // A plain proxy handed over as HTTP_PROXY only still serves TLS targets.
      {"https://sb.example", {{"HTTP_PROXY", "p:1"}}, "HTTP_PROXY"},
      {"https://sb.example", {{"HTTP_PROXY", "a:1"}, {"HTTPS_PROXY", "b:1"}}, "HTTPS_PROXY"},
      {"https://sb.example", {{"http_proxy", "a:1"}, {"HTTP_PROXY", "b:1"}}, "http_proxy"},
      {"https://sb.example", {{"ALL_PROXY", "p:1"}}, "ALL_PROXY"},
      {"https://sb.example", {{"all_proxy", "a:1"}, {"HTTP_PROXY", "b:1"}}, "HTTP_PROXY"},
      {"https://sb.example", {{"https_proxy", ""}, {"HTTPS_PROXY", "b:1"}}, "HTTPS_PROXY"},
      {"https://sb.example", {{"HTTPS_PROXY", ""}}, std::nullopt},
      // Plain targets never take the https variables.
      {"http://sb.example", {{"HTTPS_PROXY", "p:1"}}, std::nullopt},
      {"ws://sb.example", {{"HTTPS_PROXY", "a:1"}, {"HTTP_PROXY", "b:1"}}, "HTTP_PROXY"},
      {"http://sb.example", {{"http_proxy", "a:1"}, {"ALL_PROXY", "b:1"}}, "http_proxy"},
      {"http://sb.example", {{"all_proxy", "a:1"}, {"ALL_PROXY", "b:1"}}, "all_proxy"},
      // no_proxy before NO_PROXY; an empty one counts as unset.
      {"https://sb.example", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "sb.example"}}, std::nullopt},
      {"https://sb.example",
       {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "other.example"}, {"NO_PROXY", "sb.example"}},
       "HTTPS_PROXY"},
      {"https://sb.example",
       {{"HTTPS_PROXY", "p:1"}, {"no_proxy", ""}, {"NO_PROXY", "sb.example"}},
       std::nullopt},
      // Loopback always goes direct.
      {"https://localhost:8443", {{"HTTPS_PROXY", "p:1"}}, std::nullopt},
      {"http://127.0.0.1:8080", {{"HTTP_PROXY", "p:1"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + ::testing::PrintToString(c.env));
    const Environment lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    const auto chosen = choose_proxy(target(c.url), lookup);
    EXPECT_EQ(chosen ? std::optional(chosen->variable) : std::nullopt, c.variable);
    if (chosen) {
      EXPECT_EQ(chosen->value, c.env.at(chosen->variable));
    }
  }
}

}  // namespace
}  // namespace ostrel
