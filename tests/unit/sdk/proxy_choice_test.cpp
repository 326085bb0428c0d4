#include "sdk/lib/no_proxy.hpp"
#include "sdk/lib/proxy_choice.hpp"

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
    const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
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

TEST(NoProxy, MatchesNamesAddressesRangesAndPorts) {
  struct Case {
    std::string_view url;
    std::string_view no_proxy;
    bool direct;
  };
  const Case cases[] = {
      {"https://sb.example", "", false},
      {"https://sb.example", "*", true},
      {"https://sb.example", "other.example, *", true},
      // A name matches itself and the names under it, never a mere suffix of a label.
      {"https://sb.example", "sb.example", true},
      {"https://api.sb.example", "sb.example", true},
      {"https://api.sb.example", ".sb.example", true},
      {"https://api.sb.example", "*.sb.example", true},
      {"https://sb.example", ".sb.example", true},
      {"https://notsb.example", "sb.example", false},
      {"https://sb.example", "api.sb.example", false},
      {"https://SB.Example", "sb.EXAMPLE", true},
      {"https://sb.example.", "sb.example", true},
      // Spaces around entries; empty entries are nothing.
      {"https://sb.example", " other.example ,  sb.example ", true},
      {"https://sb.example", ",,", false},
      // Ports limit an entry.
      {"https://sb.example", "sb.example:443", true},
      {"https://sb.example:8443", "sb.example:443", false},
      {"https://sb.example:8443", "sb.example:8443", true},
      // Addresses and ranges match only targets written as addresses.
      {"https://10.1.2.3", "10.1.2.3", true},
      {"https://10.1.2.3", "10.0.0.0/8", true},
      {"https://11.1.2.3", "10.0.0.0/8", false},
      {"https://10.1.2.3", "10.1.2.0/31", false},
      {"https://10.1.2.3", "0.0.0.0/0", true},
      {"https://10.1.2.3:8443", "10.1.2.3:443", false},
      {"https://sb.example", "10.0.0.0/8", false},
      {"https://[2001:db8::5]", "2001:db8::/32", true},
      {"https://[2001:db8::5]", "2001:db9::/32", false},
      {"https://[2001:db8::5]", "2001:db8::5", true},
      {"https://[2001:db8::5]:8443", "[2001:db8::5]:8443", true},
      {"https://[2001:db8::5]:8443", "[2001:db8::5]:443", false},
      {"https://[2001:db8::5]", "10.0.0.0/8", false},
      {"https://10.1.2.3", "10.0.0.0/33", false},
      // Loopback, whatever the list.
      {"https://localhost", "", true},
      {"https://LOCALHOST:1", "", true},
      {"http://127.8.9.10:80", "", true},
      {"http://[::1]:80", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(goes_direct(target(c.url), c.no_proxy), c.direct)
        << c.url << " with no_proxy=" << c.no_proxy;
  }
}

}  // namespace
}  // namespace ostrel
