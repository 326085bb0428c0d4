// session/prompt through the built program against the local switchboard.
#include "agent_session.hpp"
#include "sim_streams.hpp"
#include "temp_dir.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// Opens a chat and picks its agent through the option, for tests that start the program without
// `--agent`. A refused choice is reported but does not stop the test: the session id is returned
// either way, so look at this check first when a caller fails later on.
std::string chat_with(AgentSession& agent, const std::string& value) {
  const std::string session = agent.new_session();
  const Json set = agent.response_to(
      agent.request("session/set_config_option",
                    Json{{"sessionId", session}, {"configId", "agent"}, {"value", value}}));
  EXPECT_TRUE(set.contains("result")) << set;
  return session;
}

// Strips the JSON-RPC envelope and, on the way, checks that what came before an answer was
// `session/update` notifications. Messages keep their order and number, so front() of the result
// is the first thing the editor saw.
std::vector<Json> updates_of(const std::vector<Json>& messages) {
  std::vector<Json> out;
  for (const auto& m : messages) {
    EXPECT_EQ(m["method"], "session/update") << m;
    out.push_back(m["params"]["update"]);
  }
  return out;
}

// Joins the chunks in order of arrival with nothing between them. A blank line in the result
// therefore came out of the program, and tests read it as a sign that the deltas and the closing
// text did not fit together.
std::string streamed_text(const std::vector<Json>& updates) {
  std::string text;
  for (const auto& u : updates) {
    if (u["sessionUpdate"] == "agent_message_chunk")
      text += u["content"]["text"].get<std::string>();
  }
  return text;
}

// Order and repeats are kept, so a caller can count a kind or compare the whole sequence, as the
// failed turn test does to show that a single options update was sent.
std::vector<std::string> kinds(const std::vector<Json>& updates) {
  std::vector<std::string> out;
  for (const auto& u : updates) out.push_back(u["sessionUpdate"]);
  return out;
}

// Events pushed by hand must reach the program after its turn has posted the prompt (earlier
// ones are stale and dropped on purpose).
void wait_for_post(sim::Switchboard& sim, std::size_t count) {
  // The count covers the switchboard's whole log, not one chat. A test that reuses a switchboard
  // therefore takes the size before its prompt and waits for one more.
  test::wait_until([&] { return logged(sim, "POST", "/v1/messages").size() >= count; });
}

// Follows one chat through two prompts to show what belongs to the first one alone: the options
// update that comes ahead of the answer, and the key ending in -1.
TEST(PromptTurn, StreamsTheAnswerStepsAndEndsTheTurn) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const std::string session = chat_with(agent, "a-scribe");
  std::vector<Json> before;
  const Json response = agent.response_to(
      agent.request("session/prompt", text_prompt(session, "Hello there")), &before);
  EXPECT_EQ(response["result"], Json({{"stopReason", "end_turn"}}));
  const auto updates = updates_of(before);
  ASSERT_FALSE(updates.empty());
  // The chat is locked to its agent by the first prompt, so the update offers a single option, the
  // chosen one. The whole object is compared, which means a changed label or description in the
  // program has to be changed here too.
  EXPECT_EQ(updates.front(),
            Json({{"configOptions",
                   Json::array({Json{{"currentValue", "a-scribe"},
                                     {"description", "The Ostrel agent this chat is with"},
                                     {"id", "agent"},
                                     {"name", "Agent"},
                                     {"options", Json::array({Json{{"description", "Scribe"},
                                                                   {"name", "@scribe"},
                                                                   {"value", "a-scribe"}}})},
                                     {"type", "select"}}})},
                  {"sessionUpdate", "config_option_update"}}));
  const auto k = kinds(updates);
  EXPECT_NE(std::find(k.begin(), k.end(), "plan"), k.end());
  EXPECT_NE(std::find(k.begin(), k.end(), "tool_call"), k.end());
  EXPECT_NE(std::find(k.begin(), k.end(), "tool_call_update"), k.end());
  // The number of chunks is a lower bound, because this test is about the answer being streamed in
  // pieces; exact chunk boundaries are checked with hand-pushed frames in the next test.
  EXPECT_GE(std::count(k.begin(), k.end(), "agent_message_chunk"), 3);
  const std::string text = streamed_text(updates);
  EXPECT_NE(text.find("Hello there"), std::string::npos) << text;
  // When the closing text does not continue what was streamed, the program sends it whole after a
  // blank line. Finding none shows that the deltas added up to the closing text or to its
  // beginning.
  EXPECT_EQ(text.find("\n\n"), std::string::npos)
      << "the stream and the closing text disagree: " << text;

  const auto posts = logged(sim, "POST", "/v1/messages");
  ASSERT_EQ(posts.size(), 1u);
  // The log keeps the request body as text, so it is parsed first and compared as a value, which
  // leaves spacing out of the comparison. The key is the session id and the number of the prompt
  // in that chat.
  EXPECT_EQ(*parse_json_text(posts[0]["body"].get<std::string>()),
            Json({{"idempotency_key", session + "-1"},
                  {"text", "Hello there"},
                  {"to", Json::array({"a-scribe"})}}));
  EXPECT_EQ(logged_routes(sim).back(), "GET /v1/runners");  // the runner check follows the post

  // The second prompt of the same chat: no options update, the next key.
  before.clear();
  agent.response_to(agent.request("session/prompt", text_prompt(session, "again")), &before);
  // The agent was locked by the first prompt, so there is nothing new to say about the options and
  // the turn starts directly with updates of the answer.
  EXPECT_NE(updates_of(before).front()["sessionUpdate"], "config_option_update");
  EXPECT_EQ(*parse_json_text(logged(sim, "POST", "/v1/messages")[1]["body"].get<std::string>()),
            Json({{"idempotency_key", session + "-2"},
                  {"text", "again"},
                  {"to", Json::array({"a-scribe"})}}));
}

// Pushes the frames of a turn by hand and checks the exact chunks that come out. The closing
// message repeats the full answer, so the program must send just the part the editor has not seen
// yet.
TEST(PromptTurn, ReconcilesDeltasWithTheClosingMessage) {
  struct Case {
    std::vector<std::string> deltas;
    // A Json value instead of a string, so that a case can close the task with a null text.
    Json closing_text;
    std::vector<std::string> chunks;
  };
  // Streamed "Hel" is the beginning of "Hello world", so the remaining "lo world" follows. "Hi" is
  // not the beginning of "Hello", so the whole text follows after a blank line. With nothing
  // streamed the closing text is sent alone, and an empty one adds no chunk. An empty delta is
  // still passed on as a chunk, and a null closing text adds nothing to it.
  const Case cases[] = {
      {{"Hel", "lo"}, "Hello", {"Hel", "lo"}},
      {{"Hel"}, "Hello world", {"Hel", "lo world"}},
      {{"Hi"}, "Hello", {"Hi", "\n\nHello"}},
      {{}, "Done", {"Done"}},
      {{}, "", {}},
      {{""}, nullptr, {""}},
  };
  sim::Switchboard sim;
  for (const auto& c : cases) {
    // The queued reply answers the prompt's post and opens a task under a known id, so the frames
    // pushed below can name it. A queued reply serves one request, hence one for each case.
    sim.control("POST", "/_sim/queue",
                Json{{"method", "POST"},
                     {"path", "/v1/messages"},
                     {"status", 200},
                     {"body", {{"body", {{"opens", Json::array({Json{{"task", "t-manual"}}})}}}}}});
    AgentSession agent(sim, {}, {"--agent", "scribe"});
    const std::string session = agent.new_session();
    // The switchboard is shared by the cases and its log grows, so the number is taken before the
    // prompt; taken afterwards it might already include the new post, and the wait would then be
    // for one that does not come.
    const auto posts = logged(sim, "POST", "/v1/messages").size();
    const auto id = agent.request("session/prompt", text_prompt(session, "x"));
    wait_for_post(sim, posts + 1);
    // Frames of another task and a message that closes another task are ignored.
    sim.control(
        "POST", "/_sim/push",
        Json{{"frame", {{"kind", "delta"}, {"task", "other"}, {"body", {{"text", "zz"}}}}}});
    for (const auto& delta : c.deltas) {
      sim.control(
          "POST", "/_sim/push",
          Json{{"frame", {{"kind", "delta"}, {"task", "t-manual"}, {"body", {{"text", delta}}}}}});
    }
    // This frame carries the turn's own task but closes another, so a turn that went by `task`
    // alone would end here. Its text "no" must not turn up among the chunks either.
    sim.control("POST", "/_sim/push",
                Json{{"frame",
                      {{"kind", "message"},
                       {"task", "t-manual"},
                       {"body", {{"closes", "other"}, {"text", "no"}}}}}});
    sim.control("POST", "/_sim/push",
                Json{{"frame",
                      {{"kind", "message"},
                       {"task", "t-manual"},
                       {"body", {{"closes", "t-manual"}, {"text", c.closing_text}}}}}});
    std::vector<Json> before;
    EXPECT_EQ(agent.response_to(id, &before)["result"]["stopReason"], "end_turn");
    std::vector<std::string> chunks;
    for (const auto& u : updates_of(before)) {
      if (u["sessionUpdate"] == "agent_message_chunk") chunks.push_back(u["content"]["text"]);
    }
    // The list is compared, not the joined text: "Hel" and "lo" arriving as one "Hello" would fail
    // the first case although the editor would show the same words.
    EXPECT_EQ(chunks, c.chunks);
  }
}

// Two ways to have no agent, with different errors: none chosen although some exist, and none to
// choose from. Both must fail before the post, since a posted prompt would count and lock the
// chat.
TEST(PromptTurn, NoAgentFailsBeforeAnythingIsSent) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const std::string session = agent.new_session();
  const Json failed =
      agent.response_to(agent.request("session/prompt", text_prompt(session, "hi")));
  EXPECT_EQ(
      AgentSession::error_text(failed),
      "this chat has no agent yet: pick one with the Agent option, then send the prompt again");
  EXPECT_EQ(logged(sim, "POST", "/v1/messages").size(), 0u);

  // The agents this switchboard starts with are turned into persons under the same ids, which
  // leaves the list of agents empty before the program starts.
  sim::Switchboard empty;
  for (const char* id : {"a-scribe", "a-pixel", "a-quill"}) {
    empty.control("POST", "/_sim/actors",
                  Json{{"actor", {{"id", id}, {"handle", id}, {"name", id}, {"kind", "person"}}}});
  }
  AgentSession lonely(empty);
  const std::string lonely_session = lonely.new_session();
  EXPECT_EQ(AgentSession::error_text(lonely.response_to(
                lonely.request("session/prompt", text_prompt(lonely_session, "hi")))),
            "this org has no agents yet");
  // Neither failure locked the chat or counted the prompt: choosing an agent still works and the
  // first key is -1.
  const Json set = agent.response_to(
      agent.request("session/set_config_option",
                    Json{{"sessionId", session}, {"configId", "agent"}, {"value", "a-scribe"}}));
  // All three agents are still offered. Had the failed prompt locked the chat, the list would have
  // shrunk to the chosen one, as in the first options update of a normal turn.
  EXPECT_EQ(set["result"]["configOptions"][0]["options"].size(), 3u);
  agent.response_to(agent.request("session/prompt", text_prompt(session, "hi")));
  EXPECT_EQ(
      (*parse_json_text(
          logged(sim, "POST", "/v1/messages")[0]["body"].get<std::string>()))["idempotency_key"],
      session + "-1");
}

// Once a prompt has been posted, its number is used up and the agent is fixed, whatever the reply
// was. Three prompts in one chat meet a server error, a reply without a task and a normal answer.
TEST(PromptTurn, FailedTurnsStillCountAndLock) {
  sim::Switchboard sim;
  sim.control("POST", "/_sim/queue",
              Json{{"method", "POST"},
                   {"path", "/v1/messages"},
                   {"status", 500},
                   {"body", {{"error", "busy"}}}});
  // The two queued replies are used in the order they were queued: the first prompt gets the 500
  // and the second this success with an empty `opens`. The third finds the queue empty and is
  // answered as usual.
  sim.control("POST", "/_sim/queue",
              Json{{"method", "POST"},
                   {"path", "/v1/messages"},
                   {"status", 200},
                   {"body", {{"body", {{"opens", Json::array()}}}}}});
  AgentSession agent(sim);
  const std::string session = chat_with(agent, "a-scribe");
  std::vector<Json> before;
  EXPECT_EQ(AgentSession::error_text(agent.response_to(
                agent.request("session/prompt", text_prompt(session, "1")), &before)),
            "500 busy");
  EXPECT_EQ(kinds(updates_of(before)), std::vector<std::string>{"config_option_update"});
  before.clear();
  EXPECT_EQ(AgentSession::error_text(agent.response_to(
                agent.request("session/prompt", text_prompt(session, "2")), &before)),
            "the switchboard opened no task for the prompt");
  EXPECT_TRUE(before.empty());  // locked by the first turn: no second options update
  EXPECT_EQ(agent.response_to(
                agent.request("session/prompt", text_prompt(session, "3")))["result"]["stopReason"],
            "end_turn");
  std::vector<std::string> keys;
  for (const auto& post : logged(sim, "POST", "/v1/messages")) {
    keys.push_back((*parse_json_text(post["body"].get<std::string>()))["idempotency_key"]);
  }
  // A failed prompt's key is not used again for the next one. With the same key for a different
  // text, a switchboard that honours idempotency keys could take the new prompt for a repeat of
  // the old and drop it.
  EXPECT_EQ(keys, (std::vector<std::string>{session + "-1", session + "-2", session + "-3"}));
}

// One chat meets the absent runner twice: the first wait ends because the runner returns, the
// second because the editor cancels.
TEST(PromptTurn, WaitingNoteWhileTheRunnerIsAway) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const std::string session = chat_with(agent, "a-pixel");
  const auto id = agent.request("session/prompt", text_prompt(session, "are you there?"));
  Json update;
  // The first prompt of a chat also produces an options update, so that one is skipped to reach
  // the note.
  do {
    update = agent.next()["params"]["update"];
  } while (update["sessionUpdate"] == "config_option_update");
  EXPECT_EQ(
      update,
      Json({{"kind", "other"},
            {"sessionUpdate", "tool_call"},
            {"status", "in_progress"},
            {"title",
             "Waiting for @pixel's runner `attic-runner`, last connected at 2026-12-01T09:30:00Z. "
             "Your message is kept, and answered when the runner returns."},
            {"toolCallId", "ostrel-waiting-for-runner"}}));
  // The note is sent once and not repeated while the wait lasts. The silence also shows that no
  // part of an answer arrives before the runner is back.
  EXPECT_TRUE(agent.silent_for(300ms));
  sim.control("POST", "/_sim/runners",
              Json{{"runner", {{"id", "r-attic"}, {"name", "attic-runner"}, {"here", true}}}});
  // The same toolCallId as in the note ties the two together, so the editor can mark the existing
  // entry as completed instead of showing a second one.
  EXPECT_EQ(agent.next()["params"]["update"], Json({{"sessionUpdate", "tool_call_update"},
                                                    {"status", "completed"},
                                                    {"toolCallId", "ostrel-waiting-for-runner"}}));
  EXPECT_EQ(agent.response_to(id)["result"]["stopReason"], "end_turn");

  // A runner that never connected.
  sim.control("POST", "/_sim/runners",
              Json{{"runner", {{"id", "r-attic"}, {"name", "attic-runner"}, {"here", false}}}});
  std::vector<Json> before;
  const auto second = agent.request("session/prompt", text_prompt(session, "again"));
  // No loop is needed this time: the options update went out with the first prompt, so the note is
  // the next message.
  const Json note = agent.next()["params"]["update"];
  EXPECT_EQ(note["title"],
            "Waiting for @pixel's runner `attic-runner`, which has never connected. Your message "
            "is kept, "
            "and answered when the runner returns.");
  // The runner stays away, so no answer would end this turn; the cancel does, and it has to work
  // while the program is still waiting.
  agent.notify("session/cancel", Json{{"sessionId", session}});
  EXPECT_EQ(agent.response_to(second, &before)["result"]["stopReason"], "cancelled");
}

// The stale frames use task-1, the id this switchboard gives to the first task it opens, so they
// look like part of the coming turn. Comparing task ids cannot sort them out; they have to be
// dropped before the prompt is posted.
TEST(PromptTurn, StaleAndForeignEventsNeverReachTheEditor) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const std::string session = chat_with(agent, "a-scribe");
  // Queued while no turn runs: dropped by the next turn before it posts.
  sim.control(
      "POST", "/_sim/push",
      Json{{"frame", {{"kind", "delta"}, {"task", "task-1"}, {"body", {{"text", "STALE"}}}}}});
  sim.control("POST", "/_sim/push",
              Json{{"frame",
                    {{"kind", "message"},
                     {"task", "task-1"},
                     {"body", {{"closes", "task-1"}, {"text", "STALE"}}}}}});
  // Frames are handled in order: once a later rename shows in the options, the stale frames are
  // in the program's queue.
  sim.control(
      "POST", "/_sim/actors",
      Json{{"actor",
            {{"id", "a-quill"}, {"handle", "quill2"}, {"name", "Quill"}, {"kind", "agent"}}},
           {"announce", true}});
  ASSERT_TRUE(test::wait_until([&] {
    return compact_text(agent.response_to(agent.request("session/new"))).find("@quill2") !=
           std::string::npos;
  }));
  std::vector<Json> before;
  EXPECT_EQ(agent.response_to(agent.request("session/prompt", text_prompt(session, "fresh")),
                              &before)["result"]["stopReason"],
            "end_turn");
  EXPECT_EQ(streamed_text(updates_of(before)).find("STALE"), std::string::npos);
}

// The delay between frames keeps the turn running while several messages arrive: two cancels for
// it, a request, and a cancel for a session that does not exist. Exactly one stop request may
// result.
TEST(PromptTurn, CancelStopsTheTaskOnceAndEndsCancelled) {
  sim::Switchboard sim({.frame_delay = 200ms});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "long answer please"));
  agent.next();  // the first update: the task is running
  agent.notify("session/cancel", Json{{"sessionId", session}});
  agent.notify("session/cancel", Json{{"sessionId", session}});
  const auto other = agent.request("initialize");
  agent.notify("session/cancel", Json{{"sessionId", "someone-else"}});
  std::vector<Json> before;
  EXPECT_EQ(agent.response_to(id, &before)["result"]["stopReason"], "cancelled");
  EXPECT_EQ(logged(sim, "POST", "/v1/tasks/task-1/stop").size(), 1u);
  // The request sent during the turn is answered after the turn's response.
  EXPECT_EQ(agent.next()["id"], other);
}

// Two chats: what the editor sends for B while A's turn runs waits in the backlog until A's turn
// is over. A cancel behind B's prompt there stops B before anything is done for it; a cancel
// before B's prompt is a stray notification.
TEST(PromptTurn, ACancelQueuedBehindAnotherChatsPromptStopsItBeforeAnything) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const std::string a = chat_with(agent, "a-pixel");  // its runner is away: A's turn waits for it
  const std::string b = chat_with(agent, "a-scribe");
  const auto set_runner_here = [&](bool here) {
    sim.control("POST", "/_sim/runners",
                Json{{"runner", {{"id", "r-attic"}, {"name", "attic-runner"}, {"here", here}}}});
  };
  // Returns once the waiting note has been read, so A's turn is certainly running and whatever the
  // test sends next goes to the backlog. The loop passes over the options update that comes with
  // A's first prompt.
  const auto a_waits = [&](const char* text) {
    const auto id = agent.request("session/prompt", text_prompt(a, text));
    while (agent.next()["params"]["update"]["sessionUpdate"] != "tool_call") {
    }
    return id;
  };
  // Both chats post to the same route, so B's posts are told apart by their key. The dash after
  // the session id keeps out an id that merely begins with the same characters.
  const auto posts_for_b = [&] {
    std::size_t posts = 0;
    for (const auto& post : logged(sim, "POST", "/v1/messages")) {
      const std::string key =
          (*parse_json_text(post["body"].get<std::string>()))["idempotency_key"];
      if (key.starts_with(b + "-")) ++posts;
    }
    return posts;
  };

  const auto first_a = a_waits("one");
  const auto first_b = agent.request("session/prompt", text_prompt(b, "never mind"));
  agent.notify("session/cancel", Json{{"sessionId", b}});
  EXPECT_TRUE(agent.silent_for(300ms));  // A's turn has taken both into the backlog
  set_runner_here(true);
  std::vector<Json> before;
  EXPECT_EQ(agent.response_to(first_a, &before)["result"]["stopReason"], "end_turn");
  EXPECT_EQ(agent.response_to(first_b, &before)["result"], Json({{"stopReason", "cancelled"}}));
  // B's prompt is answered without a single update, not even the one that reports a locked agent,
  // which fits with the agent still being open to change below.
  for (const auto& message : before) EXPECT_EQ(message["params"]["sessionId"], a) << message;
  EXPECT_EQ(posts_for_b(), 0u);
  // B's agent was not locked: another can still be chosen.
  const Json chosen = agent.response_to(
      agent.request("session/set_config_option",
                    Json{{"sessionId", b}, {"configId", "agent"}, {"value", "a-quill"}}));
  EXPECT_TRUE(chosen.contains("result")) << chosen;

  // With the runner away again, A's second turn holds the input up as before, and the same two
  // messages for B can be queued in the opposite order.
  set_runner_here(false);
  const auto second_a = a_waits("two");
  agent.notify("session/cancel", Json{{"sessionId", b}});
  const auto second_b = agent.request("session/prompt", text_prompt(b, "hello"));
  EXPECT_TRUE(agent.silent_for(300ms));
  set_runner_here(true);
  EXPECT_EQ(agent.response_to(second_a)["result"]["stopReason"], "end_turn");
  EXPECT_EQ(agent.response_to(second_b)["result"]["stopReason"], "end_turn");
  // The count runs from the start of the test, so this one post belongs to the second prompt and
  // the cancelled one still has none.
  EXPECT_EQ(posts_for_b(), 1u);
}

// The switchboard takes the stop request but does not close the task, so the program has to end
// the turn by its own time limit.
TEST(PromptTurn, CancelGivesUpTenSecondsAfterTheStopWhenNothingCloses) {
  sim::Switchboard sim({.frame_delay = 100ms});
  sim.control("POST", "/_sim/script", Json{{"stop_mode", "ignore"}, {"frame_delay_ms", 100}});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  agent.next();
  agent.notify("session/cancel", Json{{"sessionId", session}});
  // Measured from after the cancel was written, so the program's ten seconds may have begun
  // slightly earlier; the lower bound of 9.5 seconds allows for that. The response limit of 20
  // seconds lies above the upper bound, so an answer after 16 seconds fails on the measured time.
  const auto cancelled_at = std::chrono::steady_clock::now();
  EXPECT_EQ(agent.response_to(id, nullptr, 20s)["result"]["stopReason"], "cancelled");
  const auto waited = std::chrono::steady_clock::now() - cancelled_at;
  EXPECT_GE(waited, 9500ms);
  EXPECT_LT(waited, 15s);
}

// The task id comes from the switchboard and may hold characters with a meaning in a URL. Left as
// they are, the slashes would split the path, the question mark would start a query and the hash
// would cut off the rest.
TEST(PromptTurn, StopRouteGetsTheTaskIdAsOneEncodedSegment) {
  sim::Switchboard sim;
  sim.control("POST", "/_sim/queue",
              Json{{"method", "POST"},
                   {"path", "/v1/messages"},
                   {"status", 200},
                   {"body", {{"body", {{"opens", Json::array({Json{{"task", "../x/y?z#w"}}})}}}}}});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  agent.notify("session/cancel", Json{{"sessionId", session}});
  // Nothing closes this task; once the stop request went out, end the turn by closing input.
  const auto stop_requested = [&] {
    for (const auto& route : logged_routes(sim)) {
      if (route.ends_with("/stop")) return true;
    }
    return false;
  };
  ASSERT_TRUE(test::wait_until(stop_requested));
  // Closed only after the stop request was logged: the end of input cancels a turn without
  // stopping its task, so closing earlier could end the turn with no stop request to look at.
  agent.child().close_stdin();
  EXPECT_EQ(agent.response_to(id)["result"]["stopReason"], "cancelled");
  std::vector<std::string> targets;
  const Json log = sim.control("GET", "/_sim/log");
  for (const auto& r : log["requests"]) {
    if (r["method"] == "POST" && r["target"].get<std::string>().starts_with("/v1/tasks/"))
      targets.push_back(r["target"]);
  }
  // Each slash becomes %2F, the question mark %3F and the hash %23, while dots and letters stay,
  // so `../x/y?z#w` is one segment between `/v1/tasks/` and `/stop`.
  EXPECT_EQ(targets, std::vector<std::string>{"/v1/tasks/..%2Fx%2Fy%3Fz%23w/stop"});
}

// The end of input ends the turn as cancelled, but unlike a cancel from the editor it leaves the
// task running on the switchboard.
TEST(PromptTurn, InputEndingDuringTheTurnCancelsWithoutStopping) {
  sim::Switchboard sim({.frame_delay = 200ms});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  agent.next();
  agent.child().close_stdin();
  EXPECT_EQ(agent.response_to(id)["result"], Json({{"stopReason", "cancelled"}}));
  EXPECT_EQ(agent.child().wait(), 0);
  // Looked at after the program has exited, when no further request can come from it, so a stop
  // sent late would be in the log as well.
  for (const auto& route : logged_routes(sim)) EXPECT_FALSE(route.ends_with("/stop")) << route;
}

// Close code 4001 means a refused token. There is no settings file to wait for here, so the advice
// is to start the program again, while the tests with such a file expect advice to save a new
// token in it.
TEST(PromptTurn, RefusedStreamFailsTheTurnAndThenTheStreamHasEnded) {
  sim::Switchboard sim({.frame_delay = 200ms});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  agent.next();
  sim.control("POST", "/_sim/close", Json{{"code", 4001}, {"reason", "token revoked"}});
  EXPECT_EQ(AgentSession::error_text(agent.response_to(id)),
            "the switchboard refused the token: token revoked. Give ostrel-acp a new one and start "
            "it again.");
  // Without a settings file the stream task has ended (its table shows it never reconnects), and
  // the next turn says so.
  EXPECT_EQ(AgentSession::error_text(
                agent.response_to(agent.request("session/prompt", text_prompt(session, "y")))),
            "the switchboard's stream ended");
}

// JavaScript's JSON.stringify writes half of an emoji cut in two as a lone surrogate escape: such a
// prompt is answered, the half read as U+FFFD, instead of leaving the editor waiting for ever.
TEST(PromptTurn, APromptWithALoneSurrogateEscapeIsAnswered) {
  sim::Switchboard sim;
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  agent.child().write_line(
      R"({"jsonrpc":"2.0","id":"cut","method":"session/prompt","params":{"sessionId":")" + session +
      R"(","prompt":[{"type":"text","text":"smile \ud83d"}]}})");
  Json answer;
  // The request was not made through the helper, so its answer is found by hand: updates carry a
  // `method` and are skipped. A null value ends the loop too and fails the checks below.
  do {
    answer = agent.next(15s);
  } while (!answer.is_null() && answer.contains("method"));
  EXPECT_EQ(answer["id"], "cut") << answer;
  EXPECT_EQ(answer["result"]["stopReason"], "end_turn") << answer;
  const auto posts = logged(sim, "POST", "/v1/messages");
  ASSERT_EQ(posts.size(), 1u);
  // EF BF BD is U+FFFD in UTF-8. The half emoji is replaced by that one character and the text
  // before it reaches the switchboard unchanged.
  EXPECT_EQ((*parse_json_text(posts[0]["body"].get<std::string>()))["text"], "smile \xEF\xBF\xBD");
}

// A close frame is acted on as it arrives, even when the switchboard then neither waits for the
// answer nor closes the connection: the turn fails with its reason at once, not at the stream's
// idle limit.
TEST(PromptTurn, ACloseFrameOnAConnectionKeptOpenFailsTheTurnAtOnce) {
  sim::Switchboard sim;
  AgentSession agent(sim, {}, {"--agent", "pixel"});  // its runner is away: the turn waits
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  agent.next();
  // The longest reason a close frame can carry: a WebSocket control frame holds at most 125 bytes
  // of payload, and the close code takes two of them. The error must repeat it uncut.
  const std::string reason(123, 'r');
  sim.control("POST", "/_sim/mute", Json{{"send_close", {{"code", 4001}, {"reason", reason}}}});
  // The limit of 5 seconds is what makes this a test of acting at once; a turn that waited for the
  // connection to close would run past it.
  EXPECT_EQ(AgentSession::error_text(agent.response_to(id, nullptr, 5s)),
            "the switchboard refused the token: " + reason +
                ". Give ostrel-acp a new one and start it again.");
}

// The connection is cut in the middle of an answer without a close frame. The program has to
// connect again and ask for what came after the last event it had, so that the turn ends as if
// nothing had happened.
TEST(EventStream, ResumesAfterADropWithoutLossOrRepeat) {
  sim::Switchboard sim({.frame_delay = 60ms});
  AgentSession agent(sim, {}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "resume me"));
  // Two updates are read before the drop, so the turn is under way and the stream has a position
  // to resume from.
  agent.next();
  agent.next();
  sim.control("POST", "/_sim/drop");
  std::vector<Json> before;
  EXPECT_EQ(agent.response_to(id, &before)["result"]["stopReason"], "end_turn");
  const std::string text = streamed_text(updates_of(before));
  // A lost or repeated delta makes the streamed text differ from the beginning of the closing
  // text: "Heo" against "Hello" would bring the whole text again after a blank line.
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "lost or repeated a delta: " << text;
  const auto streams = logged(sim, "GET", "/v1/stream");
  ASSERT_GE(streams.size(), 2u);
  // The first connection has no position and asks for none; the one after the drop names it in
  // `after`.
  EXPECT_EQ(streams[0]["target"], "/v1/stream");
  EXPECT_TRUE(streams[1]["target"].get<std::string>().starts_with("/v1/stream?after="))
      << streams[1]["target"];
}

TEST(EventStream, WaitsForANewTokenInTheSettingsFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ostrel-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program is started and reads it.
  std::ofstream(dir / "settings.json") << R"({"person_token":"demo-token"})";
  sim::Switchboard sim;
  // Both tokens are accepted throughout, so the refusal comes from the close frame below and not
  // from a token check when connecting.
  sim.control("POST", "/_sim/tokens", Json{{"accept", {"demo-token", "fresh-token"}}});
  AgentSession agent(sim, {{"OSTREL_CONFIG", (dir / "settings.json").string()}},
                     {"--agent", "scribe"}, "");
  const std::string session = agent.new_session();
  const auto id = agent.request("session/prompt", text_prompt(session, "x"));
  wait_for_post(sim, 1);  // a refusal queued before the post would be dropped as stale
  sim.control("POST", "/_sim/close", Json{{"code", 4001}, {"reason", "rotated"}});
  EXPECT_EQ(
      AgentSession::error_text(agent.response_to(id)),
      "the switchboard refused the token: rotated. Save a new one as person_token in " +
          (dir / "settings.json").string() +
          ", as `ostrel rotate` does while the old one still works, and send the prompt again.");
  // While the file holds the refused token the task waits without reconnecting (the stream
  // cycle's table); a new token in the file opens the stream again within its second.
  const auto upgrades = stream_upgrades(sim);
  std::ofstream(dir / "settings.json") << R"({"person_token":"fresh-token"})";
  // The file is looked at about once a second, so 2.5 seconds leave room for a look that has just
  // been missed and for the connection itself.
  EXPECT_TRUE(test::wait_until([&] { return stream_upgrades(sim) > upgrades; }, 2500ms));
  // The last entry is the connection just opened; its header shows that the token was read from
  // the file again and not kept from the start.
  EXPECT_EQ(logged(sim, "GET", "/v1/stream").back()["headers"]["authorization"],
            "Bearer fresh-token");
  // The new token serves the next prompt too.
  EXPECT_EQ(agent.response_to(
                agent.request("session/prompt", text_prompt(session, "y")))["result"]["stopReason"],
            "end_turn");
  std::filesystem::remove_all(dir);
}

// Refused while no turn ran, with the settings file still holding the refused token: the stream
// waits for a new one, so the refusal still stands for the next prompt instead of a silent wait.
TEST(EventStream, ARefusalBetweenTurnsAnswersTheNextPromptUntilANewTokenIsSaved) {
  test::TempDir dir;
  const auto settings = dir.path() / "settings.json";
  std::ofstream(settings) << R"({"person_token":"demo-token"})";
  sim::Switchboard sim;
  sim.control("POST", "/_sim/tokens", Json{{"accept", {"demo-token", "fresh-token"}}});
  AgentSession agent(sim, {{"OSTREL_CONFIG", settings.string()}}, {"--agent", "scribe"}, "");
  const std::string session = agent.new_session();
  sim.control("POST", "/_sim/close", Json{{"code", 4001}, {"reason", "rotated"}});
  const std::string refused =
      "the switchboard refused the token: rotated. Save a new one as person_token in " +
      settings.string() +
      ", as `ostrel rotate` does while the old one still works, and send the prompt again.";
  // Asked twice, because the first error must not use the refusal up: the second prompt would then
  // wait in silence for a stream that is not there.
  for (int prompt = 0; prompt < 2; ++prompt) {
    EXPECT_EQ(AgentSession::error_text(agent.response_to(
                  agent.request("session/prompt", text_prompt(session, "x")), nullptr, 5s)),
              refused);
  }
  // Taken after both refusals and before the new token is saved, so a higher number afterwards
  // stands for a connection opened because of the new file content.
  const auto upgrades = stream_upgrades(sim);
  std::ofstream(settings) << R"({"person_token":"fresh-token"})";
  EXPECT_TRUE(test::wait_until([&] { return stream_upgrades(sim) > upgrades; }, 2500ms));
  const Json answered =
      agent.response_to(agent.request("session/prompt", text_prompt(session, "y")));
  EXPECT_EQ(answered["result"]["stopReason"], "end_turn") << answered;
}

// The settings file is replaced while the program runs, and the program looks for a new token
// there after a refusal. What it finds must neither stop nor block it.
TEST(EventStream, ASettingsPathThatIsNoLongerAFileMeansNoNewToken) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> replace;
  };
  // Opening a FIFO for reading in the usual way blocks until somebody writes to it, so a program
  // that simply opened the path would hang in the second case. A directory fails differently: it
  // exists but cannot be read as a file.
  const Case cases[] = {
      {"a directory", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"a FIFO without a writer",
       [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ostrel-not-a-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "settings.json";
    std::ofstream(path) << R"({"person_token":"demo-token"})";
    sim::Switchboard sim;
    AgentSession agent(sim, {{"OSTREL_CONFIG", path.string()}}, {"--agent", "scribe"}, "");
    const std::string session = agent.new_session();
    // The file goes first, because neither a directory nor a FIFO can be created at a path that is
    // already taken.
    std::filesystem::remove(path);
    c.replace(path);
    // The token is refused now: the refresh finds no file to read and the turn says so.
    sim.control("POST", "/_sim/tokens", Json{{"accept", {"another-token"}}});
    // The program's token is no longer accepted by now, so after this close it cannot connect
    // again with the one it holds.
    sim.control("POST", "/_sim/close", Json{{"code", 4001}, {"reason", "rotated"}});
    const std::string refused = AgentSession::error_text(
        agent.response_to(agent.request("session/prompt", text_prompt(session, "x"))));
    // Just the beginning is compared, since this test is about the turn ending with a refusal and
    // not about the reason or advice that follows.
    EXPECT_TRUE(refused.starts_with("the switchboard refused the token: ")) << refused;
    // The program is still there and answers.
    EXPECT_FALSE(agent.new_session().empty());
    // Both cases use the same directory name, made from the process id, so it has to be gone
    // before the next case writes its settings file there.
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace ostrel::test
