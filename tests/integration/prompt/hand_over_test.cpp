// How much the program keeps of a busy stream: nothing while no turn runs, and a bounded amount
// while the editor is slow to read, with nothing lost.
#include "agent_session.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // sanitizers keep freed memory on purpose
#else
constexpr bool sanitized = false;
#endif
// Nor is the memory of an emulated program its own.
const bool measures_memory = !sanitized && !program_is_launched();

constexpr std::size_t mib = 1024;  // in KiB
// Where memory is not measured, the tests check only that nothing is lost, on a tenth of the
// load.
const std::size_t load = measures_memory ? 10 : 1;

// Frames are handled in order: once a later rename shows in the options, every frame before it
// has been through the program.
void wait_until_handled(sim::Switchboard& sim, AgentSession& agent, const std::string& handle) {
  sim.control(
      "POST", "/_sim/actors",
      Json{{"actor", {{"id", "a-quill"}, {"handle", handle}, {"name", "Quill"}, {"kind", "agent"}}},
           {"announce", true}});
  // Sanitizer builds take far longer over a flood, hence the generous limit.
  const bool shown = test::wait_until(
      [&] {
        return compact_text(agent.response_to(agent.request("session/new"))).find("@" + handle) !=
               std::string::npos;
      },
      180s);
  EXPECT_TRUE(shown) << "the rename never showed";
}

TEST(HandOver, KeepsNothingWhileNoTurnRuns) {
  sim::Switchboard sim;
  AgentSession agent(sim);  // no default agent: session/new lists every agent, renames included
  const std::string session = agent.new_session();
  agent.response_to(
      agent.request("session/set_config_option",
                    Json{{"sessionId", session}, {"configId", "agent"}, {"value", "scribe"}}));
  const std::size_t before = agent.child().peak_resident_kib();
  sim.control("POST", "/_sim/push",
              Json{{"frame",
                    {{"kind", "delta"},
                     {"task", "someone-else"},
                     {"body", {{"text", std::string(64, 'x')}}}}},
                   {"times", 20000 * load}});
  wait_until_handled(sim, agent, "quill-after-flood");
  const std::size_t after = agent.child().peak_resident_kib();
  if (measures_memory) {
    EXPECT_LT(after, before + 16 * mib) << before << " KiB -> " << after << " KiB";
  }

  // The next turn sees none of it and runs as usual.
  std::vector<Json> before_answer;
  const Json answer = agent.response_to(agent.request("session/prompt", text_prompt(session, "hi")),
                                        &before_answer);
  EXPECT_EQ(answer["result"]["stopReason"], "end_turn");
  EXPECT_EQ(compact_text(before_answer).find("xxxx"), std::string::npos);
}

TEST(HandOver, HoldsTheStreamBackWhileTheEditorDoesNotRead) {
  const std::size_t deltas = 10000 * load;
  sim::Switchboard sim;
  sim.control("POST", "/_sim/script",
              Json{{"deltas", deltas},
                   {"delta_text", std::string(100, 'y')},
                   {"steps", false},
                   {"final_text", "done"},
                   {"frame_delay_ms", 0}});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const std::size_t before = agent.child().peak_resident_kib();
  const auto id = agent.request("session/prompt", text_prompt(session, "flood me"));
  // Nobody reads: the program's output pipe fills and its writes block, and the switchboard
  // hands over the stream as far as the program takes it: all of it (the smaller loads fit the
  // program's bounds, a program without bounds takes any), or until TCP holds it back.
  const bool stalled_at_last = test::wait_until(
      [&] {
        if (!agent.child().output_is_full()) return false;
        const Json streams = sim.control("GET", "/_sim/streams");
        return streams["held_back"] != 0 || (streams["playing"] == 0 && streams["sending"] == 0);
      },
      120s);
  ASSERT_TRUE(stalled_at_last) << "the program never stalled";
  const std::size_t stalled = agent.child().peak_resident_kib();
  if (measures_memory) {
    EXPECT_LT(stalled - before, 24 * mib) << before << " KiB -> " << stalled << " KiB";
  }

  // Then every delta arrives, in order, and the turn ends normally.
  std::vector<Json> updates;
  const Json answer = agent.response_to(id, &updates, 120s);
  EXPECT_EQ(answer["result"]["stopReason"], "end_turn");
  std::size_t chunks = 0;
  for (const auto& update : updates) {
    if (update["params"]["update"]["sessionUpdate"] == "agent_message_chunk") ++chunks;
  }
  EXPECT_GE(chunks, deltas);
}

}  // namespace
}  // namespace ostrel::test
