// Events larger than the WebSocket library's default message limit (16 MiB): an answer within
// the program's own limit arrives whole; an event beyond it fails only its own turn, and the
// stream goes on after it without a reconnection.
#include "agent/turn/task_events.hpp"
#include "agent_session.hpp"
#include "sdk/net/network_limits.hpp"
#include "sim_streams.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

std::size_t streamed_bytes(const std::vector<Json>& messages) {
  std::size_t bytes = 0;
  for (const auto& message : messages) {
    const Json& update = message["params"]["update"];
    if (update["sessionUpdate"] == "agent_message_chunk") {
      bytes += update["content"]["text"].get_ref<const std::string&>().size();
    }
  }
  return bytes;
}

// The reproduction of the issue: 64 deltas of 272 KiB, then a closing message of 17 MiB.
TEST(LargeEvents, AnAnswerOverSixteenMebibytesArrivesWhole) {
  constexpr std::size_t deltas = 64;
  constexpr std::size_t delta_size = 278528;
  sim::Switchboard sim;
  sim.control("POST", "/_sim/script",
              Json{{"deltas", deltas},
                   {"delta_text", std::string(delta_size, 'z')},
                   {"frame_delay_ms", 0},
                   {"steps", false}});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  std::vector<Json> before;
  const Json answer = agent.response_to(
      agent.request("session/prompt", text_prompt(session, "a long one")), &before, 120s);
  EXPECT_EQ(answer["result"]["stopReason"], "end_turn") << answer;
  EXPECT_EQ(streamed_bytes(before), deltas * delta_size);
  EXPECT_EQ(stream_upgrades(sim), 1);
}

TEST(LargeEvents, AnEventOverTheLimitFailsOnlyItsOwnTurn) {
  sim::Switchboard sim;
  sim.control("POST", "/_sim/script",
              Json{{"deltas", 1},
                   {"delta_text", "z"},
                   {"final_text", std::string(stream_message_limit + 1, 'z')},
                   {"frame_delay_ms", 0},
                   {"steps", false}});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string first = agent.new_session();
  const Json failed = agent.response_to(
      agent.request("session/prompt", text_prompt(first, "too long")), nullptr, 120s);
  EXPECT_EQ(AgentSession::error_text(failed), too_large_text());
  EXPECT_EQ(too_large_text(),
            "the answer is too large to relay (one event over 64 MiB); ask for a shorter one");

  // The stream went on after it: a prompt in another chat is answered over the same connection.
  sim.control("POST", "/_sim/script", Json::object());
  const std::string second = agent.new_session();
  const Json answered = agent.response_to(
      agent.request("session/prompt", text_prompt(second, "short")), nullptr, 60s);
  EXPECT_EQ(answered["result"]["stopReason"], "end_turn") << answered;
  EXPECT_EQ(stream_upgrades(sim), 1);
}

}  // namespace
}  // namespace ostrel::test
