// The prompt turn's decisions, one row per story: no sockets, no clock.
#include "agent/turn/turn_machine.hpp"

#include "agent/session/sessions.hpp"
#include "tests/unit/json_literal.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace ostrel {
namespace {

using test::json;

// The default task is the one that opened names below, so a row passes another task only to show
// that its events are ignored.
TaskEvent delta(std::string text, std::string task = "t1") {
  return {.kind = TaskEvent::Kind::Delta, .task = std::move(task), .text = std::move(text)};
}
// The event itself always belongs to t1, and only closes varies. A closing for "t9" therefore
// arrives among the turn's own events and has to be told apart by closes, not by task.
TaskEvent closing(std::string text, bool failed = false, std::string closes = "t1") {
  return {.kind = TaskEvent::Kind::Closing,
          .task = "t1",
          .text = std::move(text),
          .closes = std::move(closes),
          .failed = failed};
}
TaskEvent other_event() { return {.kind = TaskEvent::Kind::Other, .task = "t1"}; }

struct Editor {
  std::optional<const char*> line;
};  // nothing: input ended
struct Stream {
  std::optional<StreamEvent> item;
};  // nothing: the stream task ended
struct Deadline {};
struct StopPosted {};
using Step = std::variant<Editor, Stream, Deadline, StopPosted>;

// The session id must match the "s1" that Turn gives its machine; a cancel with another id is
// treated like any other message and goes to the backlog.
constexpr const char* cancel =
    R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s1"}})";

using Kind = TurnAction::Kind;

// The id r1 is the runner that Turn's directory entry names for agent a1. With here false the turn
// shows a waiting note, with here true it does not.
const std::vector<Runner> runner_away =
    read_runners(json(R"({"runners":[{"id":"r1","name":"box","here":false}]})"));
const std::vector<Runner> runner_here =
    read_runners(json(R"({"runners":[{"id":"r1","name":"box","here":true}]})"));

// Plays the driver's part around one machine. The machine is built from the members above it, so
// it must stay declared after them. Tests change session, directory and backlog after construction
// and expect the machine to see the changes.
struct Turn {
  Directory directory;
  // The agent starts out locked, as after an earlier prompt, so that no options update is mixed
  // into the lines of tests that do not ask for it.
  Session session{.agent = "a1", .prompt_count = 0, .agent_locked = true};
  std::deque<Json> backlog;
  std::vector<std::string> lines;
  std::size_t writes = 0;
  TurnMachine machine{"s1", session, directory, backlog};

  Turn() { directory.upsert_entry({"a1", "scribe", "Scribe", "r1", true}); }

  // Performs the writes the machine asks for, as the driver does; the first other action.
  TurnAction settle(TurnAction action) {
    // written() may ask for a further write, so this repeats until some other action comes. The
    // outbox is read to its end before written() reports the write as done, and its lines are
    // copied, because the view does not own them.
    while (action.kind == Kind::Write) {
      ++writes;
      std::string_view out = machine.outbox();
      // Two lines "a\nb\n" become "a" and "b" and leave out empty. Text without a final newline
      // would remain in out and fail the check below.
      for (std::size_t end; (end = out.find('\n')) != std::string_view::npos;) {
        lines.emplace_back(out.substr(0, end));
        out.remove_prefix(end + 1);
      }
      EXPECT_TRUE(out.empty()) << "whole lines only";
      action = machine.written();
    }
    return action;
  }
  // Hands a step to the machine's matching method and performs the writes that follow, so rows
  // list only the actions between writes. StopPosted is what remains after the other three types
  // and needs no test of its own.
  TurnAction feed(const Step& step) {
    if (const auto* editor = std::get_if<Editor>(&step)) {
      return settle(
          machine.editor_message(editor->line ? std::optional(json(*editor->line)) : std::nullopt));
    }
    if (const auto* stream = std::get_if<Stream>(&step))
      return settle(machine.stream_item(stream->item));
    if (std::holds_alternative<Deadline>(step)) return settle(machine.deadline_passed());
    return settle(machine.stop_posted());
  }
  // The texts of the updates written, in order: chunk texts, or the update kind otherwise.
  std::vector<std::string> shown() const {
    // A chunk appears as its bare text, another update as its kind, a colon and its status: a tool
    // call in progress gives "tool_call:in_progress". An update without a status keeps the colon,
    // as in "config_option_update:".
    std::vector<std::string> out;
    for (const auto& line : lines) {
      const Json update = json(line.c_str())["params"]["update"];
      out.push_back(update["sessionUpdate"] == "agent_message_chunk"
                        ? update["content"]["text"].get<std::string>()
                        : update["sessionUpdate"].get<std::string>() + ":" +
                              update.value("status", ""));
    }
    return out;
  }
};

// The answer to a prompt that opened t1, reduced to the task's id as posted() expects it.
const std::optional<std::string> opened =
    opened_task(json(R"({"body":{"opens":[{"task":"t1"}]}})"));

TEST(TurnMachine, FollowsTheTaskToItsEnd) {
  struct Case {
    const char* name;
    // A reference is enough because the rows name the two lists above, which outlive the table; a
    // temporary list here would not.
    const std::vector<Runner>& runners;
    std::vector<Step> steps;
    std::vector<Kind> actions;  // after each step
    TurnOutcome outcome;        // of the last step, which must finish the turn
    std::vector<std::string> shown;
    std::size_t backlog = 0;
  };
  // The text shown at the end depends on what was streamed. After "Hel" and "lo" the closing text
  // "Hello world" adds only " world", while "Final" after "Draft" does not continue it and is
  // written whole after a blank line. A failed closing adds nothing: its text becomes the
  // failure's message.
  const Case cases[] = {
      {"deltas then the closing text's rest",
       runner_here,
       {Stream{delta("Hel")}, Stream{delta("lo")}, Stream{closing("Hello world")}},
       {Kind::Next, Kind::Next, Kind::Finish},
       "end_turn",
       {"Hel", "lo", " world"}},
      {"a closing text that does not continue the stream comes after a blank line",
       runner_here,
       {Stream{delta("Draft")}, Stream{closing("Final")}},
       {Kind::Next, Kind::Finish},
       "end_turn",
       {"Draft", "\n\nFinal"}},
      {"events of other tasks and closings of other tasks are ignored",
       runner_here,
       {Stream{delta("x", "t9")}, Stream{closing("y", false, "t9")}, Stream{closing("z")}},
       {Kind::Next, Kind::Next, Kind::Finish},
       "end_turn",
       {"z"}},
      {"a failed task fails the turn with its text",
       runner_here,
       {Stream{delta("a")}, Stream{closing("boom", true)}},
       {Kind::Next, Kind::Finish},
       std::unexpected(Failure("boom")),
       {"a"}},
      {"the waiting note closes at the task's first event, whatever its kind",
       runner_away,
       {Stream{other_event()}, Stream{delta("a")}, Stream{closing("a")}},
       {Kind::Next, Kind::Next, Kind::Finish},
       "end_turn",
       {"tool_call:in_progress", "tool_call_update:completed", "a"}},
      {"the waiting note stays open through other tasks' events",
       runner_away,
       {Stream{delta("x", "t9")}, Stream{closing("")}},
       {Kind::Next, Kind::Finish},
       "end_turn",
       {"tool_call:in_progress", "tool_call_update:completed"}},
      {"cancel stops the task once; the closing message then means cancelled",
       runner_here,
       {Editor{cancel}, StopPosted{}, Editor{cancel}, Stream{closing("partial")}},
       {Kind::PostStop, Kind::Next, Kind::Next, Kind::Finish},
       "cancelled",
       {"partial"}},
      {"the deadline after a stop ends the turn as cancelled",
       runner_here,
       {Editor{cancel}, StopPosted{}, Deadline{}},
       {Kind::PostStop, Kind::Next, Kind::Finish},
       "cancelled",
       {}},
      {"other messages wait in the backlog, a cancel for another chat too",
       runner_here,
       {Editor{R"({"id":5,"method":"session/new"})"},
        Editor{R"({"method":"session/cancel","params":{"sessionId":"s2"}})"},
        Stream{closing("ok")}},
       {Kind::Next, Kind::Next, Kind::Finish},
       "end_turn",
       {"ok"},
       2},
      {"input ending leaves the task running and the turn cancelled",
       runner_here,
       {Stream{delta("a")}, Editor{std::nullopt}},
       {Kind::Next, Kind::Finish},
       "cancelled",
       {"a"}},
      {"the stream task ending fails the turn",
       runner_here,
       {Stream{delta("a")}, Stream{std::nullopt}},
       {Kind::Next, Kind::Finish},
       std::unexpected(Failure("the switchboard's stream ended")),
       {"a"}},
      {"a refusal mid-turn fails it as a refused token",
       runner_here,
       {Stream{delta("a")}, Stream{StreamRefusal{"expired"}}},
       {Kind::Next, Kind::Finish},
       std::unexpected(Failure("the switchboard refused the token: expired", true)),
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    // The machine is led to the point where it accepts inputs. Each call answers the action before
    // it, so the order is fixed: hand-over, prompt, runners, standing refusal.
    ASSERT_EQ(turn.machine.start("hi").kind, Kind::OpenHandOver);
    ASSERT_EQ(turn.machine.hand_over_opened().kind, Kind::PostPrompt);
    ASSERT_EQ(turn.machine.posted(opened).kind, Kind::CheckRunners);
    // From here on the machine can have lines to write, such as the waiting note, so its actions
    // go through settle.
    ASSERT_EQ(turn.settle(turn.machine.runners_fetched(c.runners)).kind, Kind::CheckRefusal);
    ASSERT_EQ(turn.machine.refusal_checked(std::nullopt).kind, Kind::Next);
    TurnAction action;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      action = turn.feed(c.steps[i]);
      // A row must list as many actions as steps, since the step's index is used for both.
      EXPECT_EQ(action.kind, c.actions[i]) << "step " << i;
    }
    ASSERT_EQ(action.kind, Kind::Finish);
    // Success or failure is compared first, because only one side of an expected may be read.
    // Failures are then compared by message and by the refused-token flag, so an ordinary failure
    // with the right text would not pass for a refused token.
    EXPECT_EQ(action.outcome.has_value(), c.outcome.has_value());
    if (c.outcome) {
      EXPECT_EQ(*action.outcome, *c.outcome);
    } else if (!action.outcome) {
      EXPECT_EQ(action.outcome.error().message(), c.outcome.error().message());
      EXPECT_EQ(action.outcome.error().is_refused_token(), c.outcome.error().is_refused_token());
    }
    EXPECT_EQ(turn.shown(), c.shown);
    EXPECT_EQ(turn.backlog.size(), c.backlog);
  }
}

TEST(TurnMachine, EndsAtOnceWhenThePostFails) {
  struct Case {
    const char* name;
    // There are two ways to have no task: an error means that the post itself failed, and an empty
    // optional that it succeeded but its answer named no usable task. Both must finish the turn.
    std::expected<std::optional<std::string>, SwitchboardError> answer;  // the opened task
    std::string message;
    bool refused;
  };
  // A status error without text still has the space after its number, hence "404 ".
  const Case cases[] = {
      {"refused", std::unexpected(SwitchboardError{SwitchboardError::Kind::Refused, 0, "no"}),
       "the switchboard refused the token: no", true},
      {"status", std::unexpected(SwitchboardError{SwitchboardError::Kind::Status, 404, ""}), "404 ",
       false},
      {"no task", opened_task(json(R"({"body":{"opens":[]}})")),
       "the switchboard opened no task for the prompt", false},
      {"task not a string", opened_task(json(R"({"body":{"opens":[{"task":1}]}})")),
       "the switchboard opened no task for the prompt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    turn.machine.start("hi");
    turn.machine.hand_over_opened();
    // No settle is needed: the agent is already locked and no runner has been looked up, so
    // nothing is waiting to be written.
    const auto action = turn.machine.posted(c.answer);
    ASSERT_EQ(action.kind, TurnAction::Kind::Finish);
    ASSERT_FALSE(action.outcome);
    EXPECT_EQ(action.outcome.error().message(), c.message);
    EXPECT_EQ(action.outcome.error().is_refused_token(), c.refused);
    EXPECT_TRUE(turn.lines.empty());
  }
}

TEST(TurnMachine, DecidesBeforePostingWhetherAndWhatToPost) {
  struct Case {
    const char* name;
    bool has_agent;
    bool org_has_agents;
    bool locked;
    std::uint64_t prompts_before;
    const char* failure;  // or the post's body
    const char* body;
    std::vector<std::string> shown;
  };
  // The number in the idempotency key is the count after this prompt has been added: 0 before
  // gives "s1-1", and 4 before gives "s1-5".
  const Case cases[] = {
      {"no agent in the org", false, false, false, 0, "this org has no agents yet", nullptr, {}},
      {"no agent chosen",
       false,
       true,
       false,
       0,
       "this chat has no agent yet: pick one with the Agent option, then send the prompt again",
       nullptr,
       {}},
      {"the first prompt locks the agent and shows the options",
       true,
       true,
       false,
       0,
       nullptr,
       R"({"idempotency_key":"s1-1","text":"hi","to":["a1"]})",
       {"config_option_update:"}},
      {"a later prompt only posts",
       true,
       true,
       true,
       4,
       nullptr,
       R"({"idempotency_key":"s1-5","text":"hi","to":["a1"]})",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    // The entry has the same id as the one Turn put in, so it takes that one's place, and with its
    // last flag false the directory has no agent left.
    if (!c.org_has_agents) turn.directory.upsert_entry({"a1", "scribe", "Scribe", "r1", false});
    if (!c.has_agent) turn.session.agent.reset();
    turn.session.agent_locked = c.locked;
    turn.session.prompt_count = c.prompts_before;
    auto action = turn.settle(turn.machine.start("hi"));
    if (c.failure) {
      ASSERT_EQ(action.kind, Kind::Finish);
      ASSERT_FALSE(action.outcome);
      EXPECT_EQ(action.outcome.error().message(), c.failure);
      // A prompt turned down before posting does not use up a number, so the next attempt has the
      // same count to start from.
      EXPECT_EQ(turn.session.prompt_count, c.prompts_before);
    } else {
      ASSERT_EQ(action.kind, Kind::OpenHandOver);
      // The options update of a first prompt may be written on either side of this step, so both
      // calls are settled and only the lines are compared at the end.
      action = turn.settle(turn.machine.hand_over_opened());
      ASSERT_EQ(action.kind, Kind::PostPrompt);
      EXPECT_EQ(compact_text(message_body(action.message)), c.body);
      EXPECT_TRUE(turn.session.agent_locked);
      EXPECT_EQ(turn.session.prompt_count, c.prompts_before + 1);
    }
    EXPECT_EQ(turn.shown(), c.shown);
  }
}

TEST(TurnMachine, ACancelQueuedBehindThePromptEndsItBeforeAnything) {
  constexpr const char* other_cancel =
      R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s2"}})";
  constexpr const char* request = R"({"jsonrpc":"2.0","id":7,"method":"initialize"})";
  struct Case {
    const char* name;
    bool has_agent;
    std::vector<const char*> backlog;
    bool cancelled;
    std::vector<const char*> left;  // the backlog afterwards
  };
  // The backlog is searched beyond its front: the cancel behind request is found and taken out,
  // and the messages around it keep their order. The row without an agent expects "cancelled" and
  // not the failure for a missing agent, so the cancel has to be looked for first.
  const Case cases[] = {
      {"its cancel is consumed, the rest stays in order",
       true,
       {request, cancel, other_cancel},
       true,
       {request, other_cancel}},
      {"only the first of two cancels is consumed", true, {cancel, cancel}, true, {cancel}},
      {"a chat without an agent is cancelled too", false, {cancel}, true, {}},
      {"another chat's cancel does not stop it",
       true,
       {other_cancel, request},
       false,
       {other_cancel, request}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    // Starting unlocked makes a lock taken too early visible in the checks for a cancelled prompt.
    turn.session.agent_locked = false;
    if (!c.has_agent) turn.session.agent.reset();
    for (const char* line : c.backlog) turn.backlog.push_back(json(line));
    const auto action = turn.settle(turn.machine.start("hi"));
    if (c.cancelled) {
      ASSERT_EQ(action.kind, Kind::Finish);
      ASSERT_TRUE(action.outcome);
      EXPECT_EQ(*action.outcome, "cancelled");
      // A prompt cancelled this early leaves no trace: the agent can still be changed, no number
      // is used and nothing is written.
      EXPECT_FALSE(turn.session.agent_locked);
      EXPECT_EQ(turn.session.prompt_count, 0u);
      EXPECT_TRUE(turn.lines.empty());
    } else {
      EXPECT_EQ(action.kind, Kind::OpenHandOver);
    }
    std::vector<Json> left;
    for (const char* line : c.left) left.push_back(json(line));
    // The whole lists are compared, so both the order and any message lost or left over would
    // show.
    EXPECT_EQ(std::vector<Json>(turn.backlog.begin(), turn.backlog.end()), left);
  }
}

TEST(TurnMachine, LooksForTheRunnerOnlyWhereItCanAndHonoursAStandingRefusal) {
  {
    SCOPED_TRACE("an agent the directory does not know: no runner to look for");
    Turn turn;
    // The directory holds only a1, so a9 has no entry that could name a runner, and the step of
    // fetching runners is left out.
    turn.session.agent = "a9";
    turn.machine.start("hi");
    turn.machine.hand_over_opened();
    EXPECT_EQ(turn.machine.posted(opened).kind, Kind::CheckRefusal);
  }
  {
    SCOPED_TRACE("the runners cannot be read: no note");
    Turn turn;
    turn.machine.start("hi");
    turn.machine.hand_over_opened();
    turn.machine.posted(opened);
    // A failed lookup costs the turn only its note; it goes on to the refusal check as if the
    // runner were there.
    const auto action = turn.settle(turn.machine.runners_fetched(
        std::unexpected(SwitchboardError{SwitchboardError::Kind::Status, 500, ""})));
    EXPECT_EQ(action.kind, Kind::CheckRefusal);
    EXPECT_TRUE(turn.lines.empty());
  }
  {
    SCOPED_TRACE("a refusal standing from before the turn fails it, after the note is written");
    Turn turn;
    turn.machine.start("hi");
    turn.machine.hand_over_opened();
    turn.machine.posted(opened);
    EXPECT_EQ(turn.settle(turn.machine.runners_fetched(runner_away)).kind, Kind::CheckRefusal);
    const auto action = turn.settle(turn.machine.refusal_checked("revoked"));
    ASSERT_EQ(action.kind, Kind::Finish);
    ASSERT_FALSE(action.outcome);
    EXPECT_TRUE(action.outcome.error().is_refused_token());
    // The note remains in progress: no event of the task came to complete it, and the failure does
    // not write a completion either.
    EXPECT_EQ(turn.shown(), (std::vector<std::string>{"tool_call:in_progress"}));
  }
}

TEST(TurnMachine, WritesWhatItGatheredBeforeWaitingAndAtTheLimit) {
  Turn turn;
  turn.machine.start("hi");
  turn.machine.hand_over_opened();
  // The slash in the id lets the end of this test show that the stop's task comes back exactly as
  // it was opened.
  turn.machine.posted(opened_task(json(R"({"body":{"opens":[{"task":"t/1"}]}})")));
  turn.settle(turn.machine.runners_fetched(runner_here));
  turn.machine.refusal_checked(std::nullopt);
  // Nothing gathered: waiting writes nothing.
  EXPECT_EQ(turn.settle(turn.machine.idle()).kind, Kind::Wait);
  EXPECT_EQ(turn.writes, 0u);
  // Ready inputs are gathered into one write, at the latest once 64 KiB wait.
  const std::string piece(1000, 'x');
  std::size_t fed = 0;
  // Each line holds over 1000 bytes, so 64 KiB, or 65536 bytes, is reached after 66 deltas at the
  // latest and the loop ends. Every delta must still give Next, with the write in between handled
  // by settle.
  while (turn.writes == 0) {
    ASSERT_EQ(turn.feed(Stream{delta(piece, "t/1")}).kind, Kind::Next);
    ++fed;
  }
  ASSERT_EQ(turn.lines.size(), fed);
  std::size_t bytes = 0;
  // The extra byte is the newline that settle cut off, which counts towards the size of the write.
  for (const auto& line : turn.lines) bytes += line.size() + 1;
  EXPECT_GE(bytes, 64u * 1024);
  // Without its last line the write would be below the limit, so it went out at the first delta to
  // reach the limit and not later.
  EXPECT_LT(bytes - turn.lines.back().size() - 1, 64u * 1024);
  turn.feed(Stream{delta("y", "t/1")});
  // One small delta after the big write starts a new gathering and waits; it is idle() that sends
  // it, as the second write.
  EXPECT_EQ(turn.writes, 1u);
  EXPECT_EQ(turn.settle(turn.machine.idle()).kind, Kind::Wait);
  EXPECT_EQ(turn.writes, 2u);
  // A cancel: what was gathered goes out before the stop is posted to the task's own path.
  turn.feed(Stream{delta("z", "t/1")});
  // The machine answers the cancel with a write first, which settle performs, and only then with
  // PostStop. The third write is therefore the "z" gathered just before.
  const auto stop = turn.settle(turn.machine.editor_message(json(cancel)));
  EXPECT_EQ(turn.writes, 3u);
  ASSERT_EQ(stop.kind, Kind::PostStop);
  EXPECT_EQ(stop.task, "t/1");
  EXPECT_EQ(stop.grace, stop_grace);
}

}  // namespace
}  // namespace ostrel
