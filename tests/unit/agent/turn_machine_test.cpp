// The prompt turn's decisions, one row per story: no sockets, no clock.
#include "agent/turn_machine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace ostrel {
namespace {

Json json(const char* text) { return *parse_json_text(text); }

TaskEvent delta(std::string text, std::string task = "t1") {
  return {.kind = TaskEvent::Kind::Delta, .task = std::move(task), .text = std::move(text)};
}
TaskEvent closing(std::string text, bool failed = false, std::string closes = "t1") {
  return {.kind = TaskEvent::Kind::Closing, .task = "t1", .text = std::move(text),
          .closes = std::move(closes), .failed = failed};
}
TaskEvent other_event() { return {.kind = TaskEvent::Kind::Other, .task = "t1"}; }

struct Editor { std::optional<const char*> line; };  // nothing: input ended
struct Stream { std::optional<StreamEvent> item; };  // nothing: the stream task ended
struct Deadline {};
struct StopPosted {};
using Step = std::variant<Editor, Stream, Deadline, StopPosted>;

constexpr const char* cancel = R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s1"}})";

struct Turn {
  std::vector<std::string> lines;
  std::deque<Json> backlog;
  EditorLink link{[this](std::string_view line) { lines.emplace_back(line); }};
  TurnMachine machine{link, "s1", backlog};

  TurnAction feed(const Step& step) {
    if (const auto* editor = std::get_if<Editor>(&step)) {
      return machine.editor_message(editor->line ? std::optional(json(*editor->line)) : std::nullopt);
    }
    if (const auto* stream = std::get_if<Stream>(&step)) return machine.stream_item(stream->item);
    if (std::holds_alternative<Deadline>(step)) return machine.deadline_passed();
    return machine.stop_posted();
  }
  // The texts of the updates written, in order: chunk texts, or the update kind otherwise.
  std::vector<std::string> shown() const {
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

const Json opened = json(R"({"body":{"opens":[{"task":"t1"}]}})");

TEST(TurnMachine, FollowsTheTaskToItsEnd) {
  using Kind = TurnAction::Kind;
  struct Case {
    const char* name;
    std::optional<std::string> waiting_note;
    std::vector<Step> steps;
    std::vector<Kind> actions;  // after each step
    TurnOutcome outcome;        // of the last step, which must finish the turn
    std::vector<std::string> shown;
    std::size_t backlog = 0;
  };
  const Case cases[] = {
      {"deltas then the closing text's rest",
       std::nullopt,
       {Stream{delta("Hel")}, Stream{delta("lo")}, Stream{closing("Hello world")}},
       {Kind::Wait, Kind::Wait, Kind::Finish},
       "end_turn",
       {"Hel", "lo", " world"}},
      {"a closing text that does not continue the stream comes after a blank line",
       std::nullopt,
       {Stream{delta("Draft")}, Stream{closing("Final")}},
       {Kind::Wait, Kind::Finish},
       "end_turn",
       {"Draft", "\n\nFinal"}},
      {"events of other tasks and closings of other tasks are ignored",
       std::nullopt,
       {Stream{delta("x", "t9")}, Stream{closing("y", false, "t9")}, Stream{closing("z")}},
       {Kind::Wait, Kind::Wait, Kind::Finish},
       "end_turn",
       {"z"}},
      {"a failed task fails the turn with its text",
       std::nullopt,
       {Stream{delta("a")}, Stream{closing("boom", true)}},
       {Kind::Wait, Kind::Finish},
       std::unexpected(Failure("boom")),
       {"a"}},
      {"the waiting note closes at the task's first event, whatever its kind",
       "the runner is away",
       {Stream{other_event()}, Stream{delta("a")}, Stream{closing("a")}},
       {Kind::Wait, Kind::Wait, Kind::Finish},
       "end_turn",
       {"tool_call:in_progress", "tool_call_update:completed", "a"}},
      {"the waiting note stays open through other tasks' events",
       "the runner is away",
       {Stream{delta("x", "t9")}, Stream{closing("")}},
       {Kind::Wait, Kind::Finish},
       "end_turn",
       {"tool_call:in_progress", "tool_call_update:completed"}},
      {"cancel stops the task once; the closing message then means cancelled",
       std::nullopt,
       {Editor{cancel}, StopPosted{}, Editor{cancel}, Stream{closing("partial")}},
       {Kind::PostStop, Kind::Wait, Kind::Wait, Kind::Finish},
       "cancelled",
       {"partial"}},
      {"the deadline after a stop ends the turn as cancelled",
       std::nullopt,
       {Editor{cancel}, StopPosted{}, Deadline{}},
       {Kind::PostStop, Kind::Wait, Kind::Finish},
       "cancelled",
       {}},
      {"other messages wait in the backlog, a cancel for another chat too",
       std::nullopt,
       {Editor{R"({"id":5,"method":"session/new"})"},
        Editor{R"({"method":"session/cancel","params":{"sessionId":"s2"}})"},
        Stream{closing("ok")}},
       {Kind::Wait, Kind::Wait, Kind::Finish},
       "end_turn",
       {"ok"},
       2},
      {"input ending leaves the task running and the turn cancelled",
       std::nullopt,
       {Stream{delta("a")}, Editor{std::nullopt}},
       {Kind::Wait, Kind::Finish},
       "cancelled",
       {"a"}},
      {"the stream task ending fails the turn",
       std::nullopt,
       {Stream{delta("a")}, Stream{std::nullopt}},
       {Kind::Wait, Kind::Finish},
       std::unexpected(Failure("the switchboard's stream ended")),
       {"a"}},
      {"a refusal mid-turn fails it as a refused token",
       std::nullopt,
       {Stream{delta("a")}, Stream{StreamRefusal{"expired"}}},
       {Kind::Wait, Kind::Finish},
       std::unexpected(Failure("the switchboard refused the token: expired", true)),
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    ASSERT_EQ(turn.machine.posted(opened).kind, Kind::CheckRunners);
    ASSERT_EQ(turn.machine.runners_checked(c.waiting_note).kind, Kind::Wait);
    TurnAction action;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      action = turn.feed(c.steps[i]);
      EXPECT_EQ(action.kind, c.actions[i]) << "step " << i;
    }
    ASSERT_EQ(action.kind, Kind::Finish);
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
    std::expected<Json, SwitchboardError> answer;
    std::string message;
    bool refused;
  };
  const Case cases[] = {
      {"refused", std::unexpected(SwitchboardError{SwitchboardError::Kind::Refused, 0, "no"}),
       "the switchboard refused the token: no", true},
      {"status", std::unexpected(SwitchboardError{SwitchboardError::Kind::Status, 404, ""}), "404 ",
       false},
      {"no task", json(R"({"body":{"opens":[]}})"), "the switchboard opened no task for the prompt",
       false},
      {"task not a string", json(R"({"body":{"opens":[{"task":1}]}})"),
       "the switchboard opened no task for the prompt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Turn turn;
    const auto action = turn.machine.posted(c.answer);
    ASSERT_EQ(action.kind, TurnAction::Kind::Finish);
    ASSERT_FALSE(action.outcome);
    EXPECT_EQ(action.outcome.error().message(), c.message);
    EXPECT_EQ(action.outcome.error().is_refused_token(), c.refused);
    EXPECT_TRUE(turn.lines.empty());
  }
}

}  // namespace
}  // namespace ostrel
