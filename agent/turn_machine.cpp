/*
 * Decides what a prompt turn does once its prompt is posted, sending session updates over the
 * editor link at once. The post's answer gives the task id, the runner check may put up a note,
 * and then each input leads to a Wait, a PostStop or a Finish. A returned {} means Wait, the
 * default kind of TurnAction.
 */
#include "agent/turn_machine.hpp"

#include "agent/task_events.hpp"
#include "sdk/lib/json_members.hpp"

namespace ostrel {
namespace {

// Takes the first entry only: an answer with {"body":{"opens":[{"task":"t1"}]}} gives "t1". A
// missing, empty or non-array "opens" gives nothing, which posted turns into a failure.
std::optional<std::string> opened_task(const Json& answer) {
  const Json& opens = member_or_null(member_or_null(answer, "body"), "opens");
  if (!opens.is_array() || opens.empty()) return std::nullopt;
  return string_member(opens[0], "task");
}

bool is_cancel_for(const Json& message, const std::string& session_id) {
  return string_member(message, "method") == "session/cancel" &&
         string_member(member_or_null(message, "params"), "sessionId") == session_id;
}

}  // namespace

TurnAction TurnMachine::posted(std::expected<Json, SwitchboardError> answer) {
  if (!answer) return finish(std::unexpected(Failure::from(answer.error())));
  auto task = opened_task(*answer);
  if (!task)
    return finish(std::unexpected(Failure("the switchboard opened no task for the prompt")));
  // Must be set before stream items are fed in, because task_event ignores events whose task
  // differs from it.
  task_id_ = std::move(*task);
  return ask(TurnAction::Kind::CheckRunners);
}

TurnAction TurnMachine::runners_checked(std::optional<std::string> waiting_note) {
  if (waiting_note) {
    waiting_note_shown_ = true;
    link_.send_session_update(session_id_, waiting_opened_update(*waiting_note));
  }
  return {};
}

TurnAction TurnMachine::editor_message(std::optional<Json> message) {
  // Input ended: the task is left running.
  if (!message) return finish(std::string("cancelled"));
  if (!is_cancel_for(*message, session_id_)) {
    backlog_.push_back(std::move(*message));
    return {};
  }
  // Further cancels change nothing, so the driver is asked to stop the task only once.
  if (stop_requested_) return {};
  stop_requested_ = true;
  return ask(TurnAction::Kind::PostStop);
}

TurnAction TurnMachine::stream_item(std::optional<StreamEvent> item) {
  if (!item) return finish(std::unexpected(Failure("the switchboard's stream ended")));
  if (auto* refusal = std::get_if<StreamRefusal>(&*item)) {
    return finish(std::unexpected(Failure::from(
        SwitchboardError{SwitchboardError::Kind::Refused, 0, std::move(refusal->text)})));
  }
  return task_event(std::move(std::get<TaskEvent>(*item)));
}

TurnAction TurnMachine::task_event(TaskEvent event) {
  if (event.task != task_id_) return {};
  // The note is closed before the event's own updates go out, and only by an event of this task.
  if (waiting_note_shown_) {
    waiting_note_shown_ = false;
    link_.send_session_update(session_id_, waiting_closed_update());
  }
  auto outcome = handle_task_event(link_, session_id_, task_id_, streamed_, std::move(event));
  switch (outcome.kind) {
    case TaskEventOutcome::Kind::Failed:
      return finish(std::unexpected(Failure(std::move(outcome.failure_text))));
    case TaskEventOutcome::Kind::Closed:
      // After a stop request a closed task ends the turn as cancelled; a failed one still ends it
      // as a failure.
      return finish(std::string(stop_requested_ ? "cancelled" : "end_turn"));
    case TaskEventOutcome::Kind::GoOn:
      break;
  }
  return {};
}

}  // namespace ostrel
