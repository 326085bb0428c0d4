// The prompt turn's decisions as a state machine over values: what the post's answer, each
// editor message, each stream item and the stop deadline mean for the turn, and what it does
// next. Session updates go straight to the editor link as they arise; whatever needs a network
// call or a clock is asked of the driver (prompt_turn.cpp) as the next Action.
#pragma once

#include "agent/editor_link.hpp"
#include "agent/failure.hpp"
#include "agent/stream_event.hpp"
#include "agent/streamed_text.hpp"
#include "sdk/lib/switchboard_error.hpp"

#include <deque>
#include <expected>
#include <optional>
#include <string>

namespace ostrel {

using TurnOutcome = std::expected<std::string, Failure>;  // the stop reason, or the failure

struct TurnAction {
  enum class Kind {
    CheckRunners,  // look whether the agent's runner is away, then call runners_checked
    PostStop,      // ask the switchboard to stop the task (task_id), then call stop_posted
    Wait,          // wait for the next editor message, stream item or the deadline
    Finish,        // the turn is over with `outcome`
  };
  Kind kind = Kind::Wait;
  TurnOutcome outcome;
};

class TurnMachine {
 public:
  // `backlog` receives the editor's messages that are not this turn's business.
  TurnMachine(const EditorLink& link, std::string session_id, std::deque<Json>& backlog)
      : link_(link), session_id_(std::move(session_id)), backlog_(backlog) {}

  // The answer of posting the prompt.
  TurnAction posted(std::expected<Json, SwitchboardError> answer);
  // The note to show while the runner is away, if it is.
  TurnAction runners_checked(std::optional<std::string> waiting_note);
  // The next editor message; nothing once input has ended.
  TurnAction editor_message(std::optional<Json> message);
  TurnAction stop_posted() { return {}; }
  // The next stream item; nothing once the stream task has ended.
  TurnAction stream_item(std::optional<StreamEvent> item);
  TurnAction deadline_passed() { return finish(std::string("cancelled")); }

  const std::string& task_id() const { return task_id_; }
  bool stop_requested() const { return stop_requested_; }

 private:
  static TurnAction ask(TurnAction::Kind kind) { return {kind, {}}; }
  static TurnAction finish(TurnOutcome outcome) {
    return {TurnAction::Kind::Finish, std::move(outcome)};
  }
  TurnAction task_event(TaskEvent event);

  const EditorLink& link_;
  std::string session_id_;
  std::deque<Json>& backlog_;
  std::string task_id_;
  StreamedText streamed_;
  bool waiting_note_shown_ = false;
  bool stop_requested_ = false;
};

}  // namespace ostrel
