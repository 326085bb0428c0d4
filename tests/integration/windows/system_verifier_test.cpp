// The Windows program's certificate verifier (crypt32's chain engine), driven from Linux: the
// program under test is the Windows build (OSTREL_TEST_PROGRAM, under Wine through
// OSTREL_TEST_LAUNCHER) and trust-root.exe beside it adds an authority to the user's trusted
// roots, as an organisation installs its private authority. Skipped for other builds.
#include "agent_session.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ostrel::test {
namespace {

TEST(SystemVerifier, TrustFollowsTheRootsWindowsTrusts) {
  if (!is_windows_program()) GTEST_SKIP() << "needs the Windows program";
  struct Case {
    const char* name;
    bool trusted_by_windows;
    std::string certificate_host;
    std::map<std::string, std::string> environment;
    std::string refusal;  // empty: accepted
    std::string url_host = "localhost";
  };
  const Case cases[] = {
      {"private authority in the root store", true, "localhost", {}, ""},
      {"authority Windows does not trust",
       false,
       "localhost",
       {},
       "certificate verify failed (SSL routines): unable to get local issuer certificate"},
      {"certificate for another host",
       true,
       "switchboard.example",
       {},
       "certificate verify failed (SSL routines): hostname mismatch"},
      // crypt32 matches DNS names only; OpenSSL's check matches the address.
      {"server named by its IP address", true, "127.0.0.1", {}, "", "127.0.0.1"},
      {"certificate for another IP address",
       true,
       "127.0.0.2",
       {},
       "certificate verify failed (SSL routines): IP address mismatch",
       "127.0.0.1"},
      // Without the engine the embedded public roots decide, and they do not hold the authority.
      {"no chain engine",
       true,
       "localhost",
       {{"OSTREL_TEST_NO_CHAIN_ENGINE", "1"}},
       "certificate verify failed (SSL routines): unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir files;
    // Authorities stay in the Wine prefix's root store: each gets a name never used before.
    const TestAuthority authority(files.path(),
                                  c.name + std::string(" ") + std::to_string(::getpid()));
    if (c.trusted_by_windows) trust_in_windows(authority);
    const auto certificate = authority.issue(c.certificate_host);
    sim::Switchboard sim(
        sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});

    auto environment = c.environment;
    environment.emplace("OSTREL_URL", "https://" + c.url_host + ":" + std::to_string(sim.port()));
    AgentSession agent(sim, environment);
    const Json response = agent.response_to(
        agent.request("session/new", Json{{"cwd", "C:\\"}, {"mcpServers", Json::array()}}), nullptr,
        std::chrono::seconds(60));
    if (c.refusal.empty()) {
      EXPECT_TRUE(response.contains("result")) << response;
    } else {
      EXPECT_NE(AgentSession::error_text(response).find(c.refusal), std::string::npos) << response;
    }
  }
}

}  // namespace
}  // namespace ostrel::test
