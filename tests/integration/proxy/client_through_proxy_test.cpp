// The client library behind a proxy: requests and the stream through CONNECT tunnels, kept
// tunnels, credentials, and the failures a person must be able to act on.
#include "io_helpers.hpp"
#include "proxy_fixture.hpp"
#include "sdk/switchboard/switchboard_client.hpp"

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace ostrel::test {
namespace {

using Kind = SwitchboardError::Kind;
const std::string token = "demo-token";

class ClientBehindProxy : public BehindProxy {
 protected:
  std::expected<Json, SwitchboardError> get(const SwitchboardClient& client) {
    return run_coroutine(io_, client.get_json("/v1/me"));
  }
  std::expected<EventStream, SwitchboardError> open(const SwitchboardClient& client) {
    return run_coroutine(io_, client.open_stream(std::nullopt));
  }
  // The stream opened and its first frame ("hello") arrived.
  void expect_stream(const SwitchboardClient& client) {
    auto stream = open(client);
    ASSERT_TRUE(stream) << stream.error().text();
    EXPECT_EQ(run_coroutine(io_, stream->read()).type, StreamMessage::Type::Text);
  }

  boost::asio::io_context io_;
};

TEST_F(ClientBehindProxy, TlsRequestsAndStreamGoThroughKeptTunnelsTheProxyCannotRead) {
  const auto sim = switchboard(true);
  const auto proxy = start_proxy();
  setenv("HTTPS_PROXY", proxy->address().c_str(), 1);
  const auto client = SwitchboardClient::make(address_of(*sim, true), token, nullptr);

  for (int i = 0; i < 3; ++i) {
    const auto me = get(client);
    ASSERT_TRUE(me) << me.error().text();
    EXPECT_TRUE(me->contains("person"));
  }
  expect_stream(client);

  // One kept tunnel for the requests, one for the stream, both to the switchboard's name: the
  // program resolved nothing itself.
  EXPECT_EQ(proxy->tunnels(), 2u);
  const std::string authority = switchboard_name + ":" + std::to_string(sim->port());
  for (const auto& record : proxy->log()) {
    EXPECT_EQ(record.request_line, "CONNECT " + authority + " HTTP/1.1");
    EXPECT_EQ(record.status, 200u);
    // SNI names the switchboard, in the clear in the client's first message.
    EXPECT_NE(record.client_bytes.find(switchboard_name), std::string::npos);
  }
  EXPECT_FALSE(proxy_saw(*proxy, token));
  EXPECT_FALSE(proxy_saw(*proxy, "uthorization"));
  EXPECT_FALSE(proxy_saw(*proxy, "/v1/"));
}

// The same check on a plain target shows the proxy's log would catch a token sent in the clear.
TEST_F(ClientBehindProxy, PlainTargetsAreTunnelledToo) {
  const auto sim = switchboard(false);
  const auto proxy = start_proxy();
  setenv("HTTP_PROXY", proxy->address().c_str(), 1);
  const auto client = SwitchboardClient::make(address_of(*sim, false), token, nullptr);
  const auto me = get(client);
  ASSERT_TRUE(me) << me.error().text();
  expect_stream(client);
  EXPECT_EQ(proxy->tunnels(), 2u);
  EXPECT_TRUE(proxy_saw(*proxy, "GET /v1/me HTTP/1.1"));
  EXPECT_TRUE(proxy_saw(*proxy, token));
}

TEST_F(ClientBehindProxy, ThroughAnHttpsProxy) {
  const auto secure_sim = switchboard(true);
  const auto plain_sim = switchboard(false);
  const auto certificate = authority().issue("localhost");
  const auto proxy =
      start_proxy({.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  setenv("HTTPS_PROXY", proxy->address().c_str(), 1);
  setenv("HTTP_PROXY", proxy->address().c_str(), 1);

  const auto secure = SwitchboardClient::make(address_of(*secure_sim, true), token, nullptr);
  const auto me = get(secure);
  ASSERT_TRUE(me) << me.error().text();
  expect_stream(secure);
  const auto plain = SwitchboardClient::make(address_of(*plain_sim, false), token, nullptr);
  const auto plain_me = get(plain);
  ASSERT_TRUE(plain_me) << plain_me.error().text();
  EXPECT_EQ(proxy->tunnels(), 3u);
}

TEST_F(ClientBehindProxy, HttpsProxyWithACertificateForAnotherNameIsRefused) {
  const auto sim = switchboard(true);
  const auto certificate = authority().issue("proxy.example");
  const auto proxy =
      start_proxy({.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  setenv("HTTPS_PROXY", proxy->address().c_str(), 1);
  const auto me = get(SwitchboardClient::make(address_of(*sim, true), token, nullptr));
  ASSERT_FALSE(me);
  EXPECT_NE(me.error().text().find("TLS with the proxy localhost:" + std::to_string(proxy->port()) +
                                   " (from HTTPS_PROXY) failed"),
            std::string::npos)
      << me.error().text();
  EXPECT_NE(me.error().text().find("hostname mismatch"), std::string::npos) << me.error().text();
  EXPECT_EQ(proxy->tunnels(), 0u);
}

TEST_F(ClientBehindProxy, CredentialsFromTheAddressAreSentPercentDecoded) {
  const auto sim = switchboard(false);
  const auto proxy = start_proxy({.credentials = "ada:p@ss:word"});
  const std::string at = "127.0.0.1:" + std::to_string(proxy->port());
  const std::string described = "the proxy " + at + " (from HTTP_PROXY)";
  struct Case {
    std::string address;
    std::optional<std::string> error;  // nothing: signed in
  };
  const Case cases[] = {
      {"http://" + at, described +
                           " wants credentials (407 Proxy Authentication Required): give them in " +
                           "HTTP_PROXY as http://user:password@host:port"},
      {"http://ada:wrong-secret@" + at,
       described + " refused the credentials given in HTTP_PROXY (407 Proxy Authentication "
                   "Required)"},
      {"http://ada:p%40ss%3Aword@" + at, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    setenv("HTTP_PROXY", c.address.c_str(), 1);
    const auto client = SwitchboardClient::make(address_of(*sim, false), token, nullptr);
    const auto me = get(client);
    const auto stream = open(client);
    if (!c.error) {
      EXPECT_TRUE(me) << me.error().text();
      EXPECT_TRUE(stream) << stream.error().text();
      continue;
    }
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind, Kind::Transport);
    EXPECT_EQ(me.error().text(), "could not reach the switchboard (is it running?): " + *c.error);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, Kind::Stream);
    EXPECT_EQ(stream.error().text(), "could not open the stream: " + *c.error);
  }
  EXPECT_EQ(proxy->tunnels(), 2u);
}

// Accepts connections and closes them at once, as a proxy that drops clients does.
class ClosingServer {
 public:
  ClosingServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      for (;;) {
        boost::system::error_code error;
        boost::asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error || stopping_) return;
      }
    });
  }
  ~ClosingServer() {
    stopping_ = true;
    boost::asio::ip::tcp::socket wake(io_);
    boost::system::error_code ignored;
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST_F(ClientBehindProxy, ProxyFailuresNameTheProxyAndTheVariable) {
  const auto sim = switchboard(true);
  const auto refusing_proxy =
      start_proxy({.refused = {switchboard_name + ":" + std::to_string(sim->port())}});
  const RefusingPort nobody;
  const ClosingServer closing;
  const std::string nobody_at = nobody.address().substr(std::string_view("http://").size());
  const std::string closing_at = "127.0.0.1:" + std::to_string(closing.port());
  struct Case {
    std::string variable;
    std::string value;
    std::string cause;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "http://" + nobody_at,
       "could not reach the proxy " + nobody_at + " (from HTTPS_PROXY): Connection refused"},
      {"https_proxy", closing_at,
       "the proxy " + closing_at + " (from https_proxy) closed the connection"},
      {"HTTPS_PROXY", refusing_proxy->address(),
       "the proxy 127.0.0.1:" + std::to_string(refusing_proxy->port()) +
           " (from HTTPS_PROXY) refused the tunnel to " + switchboard_name + ":" +
           std::to_string(sim->port()) + " (403 Forbidden)"},
      {"ALL_PROXY", "socks5://ada:hunter2@127.0.0.1:1080",
       "ALL_PROXY names a socks5:// proxy, which cannot be used: give an http:// or https:// "
       "proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    SetUp();
    setenv(c.variable.c_str(), c.value.c_str(), 1);
    const auto client = SwitchboardClient::make(address_of(*sim, true), token, nullptr);
    const auto me = get(client);
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind, Kind::Transport);
    EXPECT_EQ(me.error().text(), "could not reach the switchboard (is it running?): " + c.cause);
    const auto stream = open(client);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind, Kind::Stream);
    EXPECT_EQ(stream.error().text(), "could not open the stream: " + c.cause);
  }
}

TEST_F(ClientBehindProxy, NoProxySendsTheSwitchboardDirect) {
  const auto sim = switchboard(false);
  const auto proxy = start_proxy();
  setenv("HTTP_PROXY", proxy->address().c_str(), 1);
  const auto client = SwitchboardClient::make(address_of(*sim, false), token, nullptr);

  // Limited to another port, the entry leaves the switchboard behind the proxy.
  setenv("NO_PROXY", (switchboard_name + ":1").c_str(), 1);
  EXPECT_TRUE(get(client));
  EXPECT_EQ(proxy->tunnels(), 1u);

  // Direct, the program must resolve the name itself, which only the proxy can: it fails
  // without the proxy seeing anything more.
  for (const char* entry : {".test", "SWITCHBOARD.test", "*"}) {
    setenv("NO_PROXY", entry, 1);
    const auto direct = SwitchboardClient::make(address_of(*sim, false), token, nullptr);
    const auto me = get(direct);
    ASSERT_FALSE(me) << entry;
    EXPECT_EQ(me.error().text().find("proxy"), std::string::npos) << me.error().text();
    EXPECT_FALSE(open(direct)) << entry;
  }
  EXPECT_EQ(proxy->log().size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
