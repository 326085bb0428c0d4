// TLS against the local switchboard with a private authority made for the test.
//
// The TLS configuration is built once per process, from SSL_CERT_FILE and SSL_CERT_DIR as they
// are at its first use. Each test therefore sets both at its very start and needs a process of
// its own: CTest runs every case separately (gtest_discover_tests); by hand, run one case at a
// time with --gtest_filter.
#include "io_helpers.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "sdk/tls/tls_config.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel {
namespace {

using Kind = SwitchboardError::Kind;

class TlsTrust : public ::testing::Test {
 protected:
  // Points the system trust store at `cert_file` and an empty folder, before any TLS use.
  void trust_only(const std::filesystem::path& cert_file) {
    static bool configured = false;
    ASSERT_FALSE(std::exchange(configured, true))
        << "each TLS test needs a process of its own (run it alone)";
    setenv("SSL_CERT_FILE", cert_file.c_str(), 1);
    setenv("SSL_CERT_DIR", empty_.path().c_str(), 1);
  }
  std::unique_ptr<sim::Switchboard> serve_as(const std::string& host) {
    const auto certificate = authority_.issue(host);
    return std::make_unique<sim::Switchboard>(
        sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  }
  std::expected<Json, SwitchboardError> get(const SwitchboardClient& client) {
    return test::run_coroutine(io_, client.get_json("/v1/me"));
  }
  std::expected<EventStream, SwitchboardError> open(const SwitchboardClient& client) {
    return test::run_coroutine(io_, client.open_stream(std::nullopt));
  }

  boost::asio::io_context io_;
  test::TempDir files_;
  test::TempDir empty_;
  test::TestAuthority authority_{files_.path()};
};

TEST_F(TlsTrust, ServerOfAnAuthorityInTheSystemStoreIsAccepted) {
  trust_only(authority_.certificate());
  const auto sim = serve_as("localhost");
  const auto client = SwitchboardClient::make(sim->base_url(), "demo-token", nullptr);
  EXPECT_FALSE(tls_config()->fallback_roots);

  const auto me = get(client);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_TRUE(me->contains("person"));
  auto stream = open(client);
  ASSERT_TRUE(stream) << stream.error().text();
  EXPECT_EQ(test::run_coroutine(io_, stream->read()).type, StreamMessage::Type::Text);
}

TEST_F(TlsTrust, UnusableSystemStoreFallsBackToThePublicRoots) {
  trust_only(empty_.path() / "no-such-file.pem");
  const auto sim = serve_as("localhost");
  const auto client = SwitchboardClient::make(sim->base_url(), "demo-token", nullptr);
  EXPECT_TRUE(tls_config()->fallback_roots);

  const auto me = get(client);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Transport);
  EXPECT_NE(me.error().detail.find("certificate verify failed"), std::string::npos)
      << me.error().detail;
  const auto stream = open(client);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, Kind::Stream);
  EXPECT_NE(stream.error().detail.find("certificate verify failed"), std::string::npos)
      << stream.error().detail;
}

TEST_F(TlsTrust, CertificateForAnotherHostIsRejected) {
  trust_only(authority_.certificate());
  const auto sim = serve_as("switchboard.example");
  const auto client = SwitchboardClient::make(sim->base_url(), "demo-token", nullptr);

  const auto me = get(client);
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Transport);
  EXPECT_NE(me.error().detail.find("hostname mismatch"), std::string::npos) << me.error().detail;
  const auto stream = open(client);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, Kind::Stream);
  EXPECT_NE(stream.error().detail.find("hostname mismatch"), std::string::npos)
      << stream.error().detail;
}

}  // namespace
}  // namespace ostrel
