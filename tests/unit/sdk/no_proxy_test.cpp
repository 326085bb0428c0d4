#include "sdk/proxy/no_proxy.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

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
    const auto url = parse_server_url(c.url, UrlKind::Http);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(goes_direct(*url, c.no_proxy), c.direct) << c.url << " with no_proxy=" << c.no_proxy;
  }
}

}  // namespace
}  // namespace ostrel
