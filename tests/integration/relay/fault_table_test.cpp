// What the program promises for each fault a real network makes, on the REST path and on the
// stream, plain and over TLS: an answer that arrives whole and in order, or a failure within its
// limit with the program's text for it.
#include "agent_session.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/fault-relay/fault_relay.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr int deltas = 100;
const std::string delta_text(1024, 'd');  // 100 KiB an answer

// The defaults describe a plain link without faults, so a row names only what differs. in_the_turn
// and lifted_after take effect only together with reset_in_the_turn.
struct Row {
  const char* name;
  bool tls = false;
  relay::ConnectionFaults at_sign_in{};       // from the start
  bool reset_in_the_turn = false;             // once the answer streams: open connections reset,
  relay::ConnectionFaults in_the_turn{};      // and these faults for the new ones
  // Sign-in accounts for one opening and a reset for a second; rows whose new connections fail
  // again expect a third.
  std::size_t streams = 1;                    // the stream opened at least this often
  std::chrono::milliseconds lifted_after{0};  // in the turn: the faults cleared; 0: never
  bool shortened = false;                     // every limit divided by 30
  std::string sign_in_fails{};                // session/new fails with this in its text
};

// Each row gets its own switchboard, relay and program. It signs in under the first faults, then
// either expects that to fail or asks for a long answer, brings in the second faults while it
// streams, and compares what arrived with what was scripted.
TEST(FaultTable, EachFaultEndsAsPromised) {
  using std::chrono::milliseconds;
  // The two stall rows lie on either side of the stream's idle limit of 45 to 60 s: 1.5 s is far
  // below the whole limit, while 8 s is well above the 1.5 to 2 s that remain after division by
  // 30.
  const Row rows[] = {
      {.name = "a slow link: 200 +- 100 ms, 20 KiB/s",
       .at_sign_in = {.to_client = {.latency = 200ms, .jitter = 100ms, .bytes_per_second = 20480}}},
      {.name = "one-byte slices both ways, cutting TLS records",
       .tls = true,
       .at_sign_in = {.to_server = {.slice = 1}, .to_client = {.slice = 1}}},
      {.name = "a reset in the middle of the deltas", .reset_in_the_turn = true, .streams = 2},
      {.name = "a reset inside a TLS record",
       .tls = true,
       .reset_in_the_turn = true,
       .in_the_turn = {.to_client = {.slice = 3}},
       .streams = 2},
      {.name = "a stall shorter than the stream's idle limit",
       .reset_in_the_turn = true,
       .in_the_turn = {.to_client = {.stall_after = 400, .stall = 1500ms}},
       .streams = 2},
      {.name = "a stall longer than the stream's idle limit",
       .reset_in_the_turn = true,
       .in_the_turn = {.to_client = {.stall_after = 400, .stall = 8000ms}},
       .streams = 3,
       .lifted_after = 5000ms,
       .shortened = true},
      {.name = "a half-close of the stream's answers",
       .reset_in_the_turn = true,
       .in_the_turn = {.to_client = {.half_close_after = 600}},
       .streams = 3,
       .lifted_after = 4000ms},
      {.name = "sign-in: the connection never read",
       .at_sign_in = {.never_read = true},
       .shortened = true,
       .sign_in_fails = "timed out"},
      {.name = "sign-in: the connection closed on accept",
       .at_sign_in = {.close_on_accept = true},
       .sign_in_fails = "could not reach the switchboard"},
      {.name = "sign-in: the request cut by a half-close",
       .at_sign_in = {.to_server = {.half_close_after = 20}},
       .sign_in_fails = "could not reach the switchboard"},
      {.name = "sign-in: the answer reset after its first bytes",
       .at_sign_in = {.to_client = {.reset_after = 10}},
       .sign_in_fails = "could not reach the switchboard"},
  };
  TempDir files;
  // Stays empty, so that SSL_CERT_DIR adds no certificates to the test authority's.
  TempDir no_folder;
  const TestAuthority authority(files.path());
  // Issued for a name, which is why the TLS rows connect to localhost and the plain ones to
  // 127.0.0.1.
  const ServerCertificate certificate = authority.issue("localhost");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Switchboard sim(
        row.tls ? sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file}
                : sim::Options{});
    // 100 deltas with 10 ms between frames stream for about a second, which leaves time to reset
    // the connections before the answer is complete.
    sim.control("POST", "/_sim/script",
                {{"deltas", deltas}, {"delta_text", delta_text}, {"frame_delay_ms", 10}});
    relay::FaultRelay relay({.port = sim.port()});
    // Set before the program starts, so that its very first connection meets them.
    relay.set_faults(row.at_sign_in);
    std::map<std::string, std::string> environment = {
        {"OSTREL_URL",
         (row.tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(relay.port())},
        {"SSL_CERT_FILE", authority.certificate().string()},
        {"SSL_CERT_DIR", no_folder.path().string()}};
    if (row.shortened) environment["OSTREL_TEST_SHORTEN_LIMITS"] = "30";
    AgentSession agent(sim, environment, {"--agent", "scribe"});

    // Sent as a plain request because some rows need the error response; the 60 s leave room for
    // the slow link.
    const Json opened = agent.response_to(
        agent.request("session/new", {{"cwd", "/tmp"}, {"mcpServers", Json::array()}}), nullptr,
        60s);
    if (!row.sign_in_fails.empty()) {
      EXPECT_NE(AgentSession::error_text(opened).find(row.sign_in_fails), std::string::npos)
          << opened;
      continue;
    }
    const std::string session = opened.value("/result/sessionId"_json_pointer, std::string());
    // Ends the whole test, not just the row, since nothing below works without a session.
    ASSERT_FALSE(session.empty()) << opened;

    const auto id = agent.request("session/prompt", text_prompt(session, "a long answer"));
    // These two messages show that the answer is streaming. They stay in the vector because the
    // size check below counts every chunk of the turn.
    std::vector<Json> before{agent.next(30s), agent.next(30s)};
    // Declared after the relay, so it is joined before the relay its thread refers to is
    // destroyed.
    std::jthread lifter;
    if (row.reset_in_the_turn) {
      // The new faults must be in place before the reset: in the other order a quick reconnection
      // could get through without them.
      relay.set_faults(row.in_the_turn);
      relay.reset_all();
      if (row.lifted_after > 0ms) {
        lifter = std::jthread([&relay, after = row.lifted_after] {
          std::this_thread::sleep_for(after);
          // Connections opened from here on are free of faults, which lets a turn finish that
          // would otherwise keep failing at the same byte.
          relay.set_faults({});
        });
      }
    }
    const Json response = agent.response_to(id, &before, 90s);
    EXPECT_EQ(response.value("/result/stopReason"_json_pointer, std::string()), "end_turn")
        << response;
    std::string text;
    for (const auto& message : before) {
      const Json& update = message.value("/params/update"_json_pointer, Json());
      if (update.value("sessionUpdate", "") == "agent_message_chunk") {
        text += update["content"].value("text", "");
      }
    }
    // 100 deltas of 1024 bytes make 102,400 bytes; a lost delta gives less and a repeated one
    // more. The next check rules out other text that happens to fill the gap.
    EXPECT_EQ(text.size(), deltas * delta_text.size());
    EXPECT_EQ(text.find_first_not_of('d'), std::string::npos) << "not the deltas alone";
    // A lower bound, because the number of reconnections before the faults are lifted depends on
    // timing.
    EXPECT_GE(logged(sim, "GET", "/v1/stream").size(), row.streams)
        << compact_text(Json(logged_routes(sim)));
  }
}

}  // namespace
}  // namespace ostrel::test
