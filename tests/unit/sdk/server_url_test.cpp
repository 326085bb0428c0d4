#include "sdk/lib/server_url.hpp"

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
    ASSERT_TRUE(url) << url.error();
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
  };
  for (const auto& [text, kind] : cases) EXPECT_FALSE(parse_server_url(text, kind)) << text;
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
