#include "sdk/proxy/proxy_answer.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ProxyAnswer, ReadsTheFinalAnswerAsHttpAllows) {
  struct Case {
    std::string bytes;
    unsigned status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", 200},
      {"HTTP/1.1 200\r\n\r\n", 200},
      {"HTTP/1.1 200 \r\n\r\n", 200},
      {"HTTP/1.0 200 OK\nProxy-Agent: x\n\n", 200},
      {"HTTP/1.1 200 OK\r\nProxy-Agent: x\n\r\n", 200},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.1 100 Continue\n\nHTTP/1.1 102\nX: y\n\nHTTP/1.1 407 Who\r\n\r\n", 407},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n\r\n", 503},
      {"HTTP/1.1 299 odd reason: with colon\r\n\r\n", 299},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto answer = read_proxy_answer(c.bytes);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->status, c.status);
    EXPECT_EQ((*answer)->length, c.bytes.size());
  }
}

TEST(ProxyAnswer, TheTunnelsBytesStayBehindTheHead) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  const auto answer = read_proxy_answer(head + "\x16\x03\x01");
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->length, head.size());
}

TEST(ProxyAnswer, WaitsForTheWholeFinalHead) {
  for (const std::string bytes :
       {"", "HTTP/1.1 200 OK", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nX: y\r\n\r",
        "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200"}) {
    const auto answer = read_proxy_answer(bytes);
    ASSERT_TRUE(answer) << bytes;
    EXPECT_FALSE(*answer) << bytes;
  }
}

TEST(ProxyAnswer, RefusesWhatIsNotAnHttpAnswer) {
  const std::string cases[] = {
      "SSH-2.0-OpenSSH\r\n",         "HTTP/1.1 20 OK\r\n\r\n",
      "HTTP/1.1 2000\r\n\r\n",       "HTTP/1.1 abc\r\n\r\n",
      "HTTP/2 200\r\n\r\n",          "HTTP/1.1  200 OK\r\n\r\n",
      "HTTP/1.1 099 Low\r\n\r\n",    "HTTP/1.1 100 Continue\r\n\r\nnot http\r\n\r\n",
      "\r\nHTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 " + std::string(max_proxy_answer, 'H'),
  };
  for (const auto& bytes : cases) EXPECT_FALSE(read_proxy_answer(bytes)) << bytes.substr(0, 40);
}

}  // namespace
}  // namespace ostrel
