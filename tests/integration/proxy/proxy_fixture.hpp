// The local switchboard behind the test proxy, under a name only the proxy can resolve
// ("switchboard.test"), plain or TLS with a certificate for that name from a test authority
// that this process trusts.
#pragma once

#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/connect-proxy/connect_proxy.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace ostrel::test {

inline const std::string switchboard_name = "switchboard.test";

class BehindProxy : public ::testing::Test {
 protected:
  // The proxy variables of the environment the test runs in are cleared, so only the test's own
  // count; the trust store becomes the test authority before the first TLS use of the process.
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static const TestAuthority& authority();
  // The authority's certificate and an empty folder, for a child process's environment.
  static std::map<std::string, std::string> trust_environment();

  // A switchboard with TLS (certificate for switchboard.test) or plain.
  static std::unique_ptr<sim::Switchboard> switchboard(bool tls);
  // Its address under the name only the proxy resolves.
  static std::string address_of(const sim::Switchboard& sim, bool tls);
  // A proxy that resolves switchboard.test to 127.0.0.1; `options` adds to that.
  static std::unique_ptr<proxy::ConnectProxy> start_proxy(proxy::ProxyOptions options = {});
};

// Whether `text` occurs in anything the proxy logged or saw in a tunnel.
bool proxy_saw(const proxy::ConnectProxy& proxy, std::string_view text);

}  // namespace ostrel::test
