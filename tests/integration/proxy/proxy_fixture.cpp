/*
 * Sets up what tests behind the proxy share: one certificate authority kept for the whole process,
 * an environment without proxy variables, and builders for the switchboard, its address and the
 * proxy. The suite setup has to run before the authority, the trust environment or a TLS
 * switchboard is asked for, because these dereference the pointer it fills. The certificate, the
 * address and the proxy's host entry all use switchboard_name, so a change to one alone would
 * break the TLS name check or the lookup.
 */
#include "proxy_fixture.hpp"

#include <cstdlib>

namespace ostrel::test {
namespace {

constexpr const char* proxy_variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Member order matters: the authority is built on the path of files, so files must be constructed
// before it and destroyed after it.
struct Trust {
  TempDir files;
  TempDir empty;
  TestAuthority authority{files.path()};
};

std::unique_ptr<Trust>& trust() {
  static std::unique_ptr<Trust> kept;
  return kept;
}

}  // namespace

void BehindProxy::SetUpTestSuite() {
  // Runs once per suite, so a further suite in the same process keeps the folders that the
  // environment already names.
  if (trust()) return;
  trust() = std::make_unique<Trust>();
  setenv("SSL_CERT_FILE", trust()->authority.certificate().c_str(), 1);
  setenv("SSL_CERT_DIR", trust()->empty.path().c_str(), 1);
}

void BehindProxy::SetUp() {
  for (const char* name : proxy_variables) unsetenv(name);
}

void BehindProxy::TearDown() {
  for (const char* name : proxy_variables) unsetenv(name);
}

const TestAuthority& BehindProxy::authority() { return trust()->authority; }

std::map<std::string, std::string> BehindProxy::trust_environment() {
  return {{"SSL_CERT_FILE", trust()->authority.certificate().string()},
          {"SSL_CERT_DIR", trust()->empty.path().string()}};
}

std::unique_ptr<sim::Switchboard> BehindProxy::switchboard(bool tls) {
  if (!tls) return std::make_unique<sim::Switchboard>();
  const auto certificate = authority().issue(switchboard_name);
  return std::make_unique<sim::Switchboard>(
      sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
}

std::string BehindProxy::address_of(const sim::Switchboard& sim, bool tls) {
  return (tls ? "https://" : "http://") + switchboard_name + ":" + std::to_string(sim.port());
}

std::unique_ptr<proxy::ConnectProxy> BehindProxy::start_proxy(proxy::ProxyOptions options) {
  options.hosts.emplace(switchboard_name, "127.0.0.1");
  return std::make_unique<proxy::ConnectProxy>(std::move(options));
}

bool proxy_saw(const proxy::ConnectProxy& proxy, std::string_view text) {
  for (const auto& record : proxy.log()) {
    if (record.request_line.find(text) != std::string::npos ||
        record.client_bytes.find(text) != std::string::npos) {
      return true;
    }
    for (const auto& [name, value] : record.headers) {
      if (name.find(text) != std::string::npos || value.find(text) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace ostrel::test
