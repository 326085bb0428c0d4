// The fault relay itself: its plan, its commands, and the program's chats through it.
#include "agent_session.hpp"
#include "tools/fault-relay/fault_commands.hpp"
#include "tools/fault-relay/fault_relay.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using relay::Delivery;
using relay::Faults;
using Then = Delivery::Then;

// Checks the pure planning function, which needs no sockets: from the faults and the state of one
// direction it says how many bytes to pass, how long to wait and what follows.
TEST(FaultPlan, CutsDeliveriesAtTheirEndingsAndPacesThem) {
  const struct {
    const char* name;
    Faults faults;
    // Bytes this direction has already passed. Fault offsets count from the same start, so
    // reset_after = 120 with 100 passed leaves 20 bytes to deliver before the reset.
    std::uint64_t passed;
    std::size_t available;
    // Whether the stall has already been served. With 150 passed and stall_after = 150, true lets
    // all 500 bytes go, where otherwise the delivery would stall again at the same byte.
    bool stalled;
    // The nearest ending decides: a half-close at 200 and a reset at 300 with 100 passed give 100
    // bytes and the half-close. Without an ending in reach it is everything available, or the
    // slice: 1 + 77 % 8 = 6 bytes.
    std::size_t bytes;
    Then then;
  } cases[] = {
      {"no faults", {}, 0, 500, false, 500, Then::Go},
      {"slices of at most 8", {.slice = 8}, 0, 500, false, 1 + 77 % 8, Then::Go},
      {"a reset within reach", {.reset_after = 120}, 100, 500, false, 20, Then::Reset},
      {"a reset further on", {.reset_after = 900}, 100, 500, false, 500, Then::Go},
      {"a reset at this very byte", {.reset_after = 100}, 100, 500, false, 0, Then::Reset},
      {"a half-close before a reset", {.reset_after = 300, .half_close_after = 200}, 100, 500,
       false, 100, Then::HalfClose},
      {"a stall", {.stall_after = 150, .stall = 50ms}, 100, 500, false, 50, Then::Stall},
      {"a stall happens once", {.stall_after = 150, .stall = 50ms}, 150, 500, true, 500, Then::Go},
      {"a stall before a reset at the same byte", {.stall_after = 150, .reset_after = 150}, 100,
       500, false, 50, Then::Stall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The random number is an argument, so the fixed 77 makes the slice size predictable.
    const auto delivery = relay::next_delivery(c.faults, c.passed, c.available, c.stalled, 77);
    EXPECT_EQ(delivery.bytes, c.bytes);
    EXPECT_EQ(delivery.then, c.then);
  }
  // 200 ms with 100 ms of jitter stays within 100 to 300 ms; a cap adds the bytes' time.
  for (std::uint32_t random = 0; random < 5000; random += 97) {
    const auto wait =
        relay::next_delivery({.latency = 200ms, .jitter = 100ms}, 0, 10, false, random).wait;
    EXPECT_GE(wait, 100ms);
    EXPECT_LE(wait, 300ms);
  }
  // 10,000 bytes at 20,000 bytes per second take half a second, and with no latency or jitter that
  // is the whole wait.
  EXPECT_EQ(relay::next_delivery({.bytes_per_second = 20'000}, 0, 10'000, false, 0).wait, 500ms);
}

TEST(FaultCommands, ReadsWhatAPersonTypes) {
  auto faults = relay::apply_command({}, "to-client latency=200 jitter=100 bandwidth=20480");
  ASSERT_TRUE(faults) << faults.error();
  EXPECT_EQ(faults->to_client.latency, 200ms);
  EXPECT_EQ(faults->to_client.jitter, 100ms);
  EXPECT_EQ(faults->to_client.bytes_per_second, 20480u);
  EXPECT_EQ(faults->to_server.latency, 0ms);
  // Commands build on the faults they are given: this one sets two values in both directions, and
  // the latency of 200 ms from the first command must survive it.
  faults = relay::apply_command(*faults, "both reset-after=4096 slice=3");
  ASSERT_TRUE(faults);
  EXPECT_EQ(faults->to_server.reset_after, 4096u);
  EXPECT_EQ(faults->to_client.slice, 3u);
  EXPECT_EQ(faults->to_client.latency, 200ms);
  EXPECT_TRUE(relay::apply_command(*faults, "connection never-read")->never_read);
  // The faults passed in still hold the 200 ms latency, so the 0 here comes from the clearing and
  // not from a default.
  EXPECT_EQ(relay::apply_command(*faults, "clear")->to_client.latency, 0ms);
  // In turn: an unknown direction, a missing value, a value that is no number, an unknown fault
  // and an unknown word for the connection.
  for (const char* wrong : {"sideways latency=1", "to-server latency", "to-server latency=x",
                            "to-server colour=3", "connection sometimes"}) {
    EXPECT_FALSE(relay::apply_command({}, wrong)) << wrong;
  }
}

// Waits up to 60 s for the response to `id` and joins the message chunks that came before it in
// order of arrival, skipping other updates. Messages the caller has already taken with next() are
// not in the result.
std::string streamed_text_of(AgentSession& agent, std::int64_t id, std::string* stop_reason) {
  std::vector<Json> before;
  const Json response = agent.response_to(id, &before, 60s);
  *stop_reason = response["result"].value("stopReason", "");
  std::string text;
  for (const auto& message : before) {
    const Json& update = message["params"]["update"];
    if (update["sessionUpdate"] == "agent_message_chunk") text += update["content"]["text"];
  }
  return text;
}

// A slow link that works delivers every answer whole and in order, whatever it slices.
TEST(FaultRelay, AChatThroughASlowSlicedLinkArrivesWhole) {
  sim::Switchboard sim;
  relay::FaultRelay relay({.port = sim.port()});
  relay.set_faults({.to_server = {.latency = 2ms, .jitter = 2ms, .slice = 7},
                    .to_client = {.latency = 2ms, .jitter = 2ms, .slice = 5}});
  AgentSession agent(sim, {{"OSTREL_URL", "http://127.0.0.1:" + std::to_string(relay.port())}},
                     {"--agent", "scribe"});
  const std::string session = agent.new_session();
  std::string stop;
  const std::string text = streamed_text_of(
      agent, agent.request("session/prompt", text_prompt(session, "through the relay")), &stop);
  EXPECT_EQ(stop, "end_turn");
  EXPECT_NE(text.find("through the relay"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "lost or repeated a delta: " << text;
  // The stream holds one connection for itself, so the requests need at least one more.
  EXPECT_GE(relay.accepted(), 2u);
}

// Every connection reset in the middle of a turn: the stream resumes where it was.
TEST(FaultRelay, ATurnSurvivesItsConnectionsResetMidway) {
  // The delay between frames keeps the answer streaming long enough for the reset to land inside
  // the turn.
  sim::Switchboard sim({.frame_delay = 60ms});
  relay::FaultRelay relay({.port = sim.port()});
  relay.set_faults({.to_client = {.slice = 3}});
  AgentSession agent(sim, {{"OSTREL_URL", "http://127.0.0.1:" + std::to_string(relay.port())}},
                     {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "reset me"));
  // Two messages read first prove that the turn is under way before the reset; they are missing
  // from the text collected below.
  agent.next();
  agent.next();
  relay.reset_all();
  std::string stop;
  const std::string text = streamed_text_of(agent, id, &stop);
  EXPECT_EQ(stop, "end_turn");
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "lost or repeated a delta: " << text;
  const auto streams = logged(sim, "GET", "/v1/stream");
  // One opening from the sign-in and at least one after the reset; the exact number is left open
  // because timing can add attempts.
  ASSERT_GE(streams.size(), 2u);
  EXPECT_TRUE(streams.back()["target"].get<std::string>().starts_with("/v1/stream?after="));
}

}  // namespace
}  // namespace ostrel::test
