#include "sdk/text/server_url.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ServerUrl, SplitsWhatAConnectionNeeds) {
  struct Case {
    std::string text;
    UrlKind kind;
    ServerUrl url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/v1/me",
       UrlKind::Http,
       {false, "127.0.0.1", false, "8080", "127.0.0.1:8080", "/api/v1/me"}},
      {"https://switchboard.example",
       UrlKind::Http,
       {true, "switchboard.example", true, "443", "switchboard.example", "/"}},
      {"HTTP://Host:81/a?b=1&c=%20#frag",
       UrlKind::Http,
       {false, "Host", true, "81", "Host:81", "/a?b=1&c=%20"}},
      {"http://[::1]:9/x", UrlKind::Http, {false, "::1", false, "9", "[::1]:9", "/x"}},
      {"ws://localhost:1/v1/stream?after=41",
       UrlKind::WebSocket,
       {false, "localhost", true, "1", "localhost:1", "/v1/stream?after=41"}},
      {"wss://localhost/v1/stream",
       UrlKind::WebSocket,
       {true, "localhost", true, "443", "localhost", "/v1/stream"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_server_url(c.text, c.kind);
    ASSERT_TRUE(url) << url.error().text;
    EXPECT_EQ(url->tls, c.url.tls);
    EXPECT_EQ(url->host, c.url.host);
    EXPECT_EQ(url->host_is_name, c.url.host_is_name);
    EXPECT_EQ(url->port, c.url.port);
    EXPECT_EQ(url->host_header, c.url.host_header);
    EXPECT_EQ(url->target, c.url.target);
  }
}

TEST(ServerUrl, RefusesWhatCannotBeSentSafely) {
  const std::pair<std::string, UrlKind> cases[] = {
      {"", UrlKind::Http},
      {"/v1/me", UrlKind::Http},
      {"ftp://host/", UrlKind::Http},
      {"ws://host/", UrlKind::Http},
      {"http://host/", UrlKind::WebSocket},
      {"http:///v1/me", UrlKind::Http},
      {"http://user:secret@host/", UrlKind::Http},
      {"http://host:99999/", UrlKind::Http},
      {"http://host:0/", UrlKind::Http},
      {"http://host/a b", UrlKind::Http},
      {"http://host/v1/me\r\nx-injected: 1", UrlKind::Http},
      // Hosts that, decoded, would change a request line, a Host header or a CONNECT target.
      {"http://sb.test%0d%0aX-Evil:1:9", UrlKind::Http},
      {"http://sb.test%0aX:1/", UrlKind::Http},
      {"http://sb%00.test/", UrlKind::Http},
      {"http://sb%20test/", UrlKind::Http},
      {"http://sb.test%3a9/", UrlKind::Http},
      {"http://sb.test%2fx/", UrlKind::Http},
      {"http://sb.test%40evil/", UrlKind::Http},
      {"http://sb%7ftest/", UrlKind::Http},
      {"http://s%C3%A9.test/", UrlKind::Http},
      {"http://[v1.x]/", UrlKind::Http},
      // Ports outside 1 to 65535, or not a port at all.
      {"http://127.0.0.1:-1", UrlKind::Http},
      {"http://h:p:p", UrlKind::Http},
      {"http://h:1:9", UrlKind::Http},
      {"http://h:80x", UrlKind::Http},
      {"http://h:65536/", UrlKind::Http},
      {"ws://h:0/v1/stream", UrlKind::WebSocket},
  };
  for (const auto& [text, kind] : cases) EXPECT_FALSE(parse_server_url(text, kind)) << text;
}

TEST(ServerUrl, TheHostHeaderComesFromTheSameReadingAsTheHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://sb%2Etest:0081/", "sb.test:81"},
      {"https://sb.test:65535", "sb.test:65535"},
      {"http://Sb-1_x~y.test/", "Sb-1_x~y.test"},
      {"http://127.0.0.1:1/", "127.0.0.1:1"},
      {"http://[::1]/", "[::1]"},
      {"http://h:/", "h"},
  };
  for (const auto& [text, header] : cases) {
    const auto url = parse_server_url(text, UrlKind::Http);
    ASSERT_TRUE(url) << text << ": " << url.error().text;
    EXPECT_EQ(url->host_header, header) << text;
  }
  EXPECT_EQ(parse_server_url("http://sb%2Etest:0081/", UrlKind::Http)->port, "81");
}

TEST(ServerUrl, OriginsDifferBySchemeHostAndPort) {
  const auto origin = [](std::string_view text) {
    return parse_server_url(text, UrlKind::Http)->origin();
  };
  EXPECT_EQ(origin("http://h:80/a"), origin("http://h/b?c"));
  EXPECT_NE(origin("http://h/"), origin("https://h:80/"));
  EXPECT_NE(origin("http://h:81/"), origin("http://h:82/"));
  EXPECT_NE(origin("http://h/"), origin("http://g/"));
}

}  // namespace
}  // namespace ostrel
