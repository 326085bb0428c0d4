/*
 * Turns each report from the driver into the one action it performs next, without touching the
 * network or a clock. The usual path runs from start through hand_over_opened, posted,
 * runners_fetched and refusal_checked into a loop of editor messages, stream items and idle, until
 * something finishes the turn. Updates gather in outbox_; when it holds any, after_writing returns
 * a Write and parks the real action in after_write_, which written() hands back.
 */
#include "agent/turn/turn_machine.hpp"

#include "agent/session/agent_option.hpp"
#include "agent/session/sessions.hpp"
#include "agent/turn/task_events.hpp"
#include "agent/turn/waiting_note.hpp"
#include "sdk/text/json_members.hpp"

#include <algorithm>

namespace ostrel {
namespace {

using Kind = TurnAction::Kind;

// A cancel that names another session does not match, so editor_message keeps it in the backlog
// instead of stopping this turn.
bool is_cancel_for(const Json& message, const std::string& session_id) {
  return string_member(message, "method") == "session/cancel" &&
         string_member(member_or_null(message, "params"), "sessionId") == session_id;
}

}  // namespace

TurnAction TurnMachine::start(std::string prompt_text) {
  // Everything still in the backlog came after this prompt: a stop the person pressed while an
  // earlier request ran ends the turn before anything is posted, locked or shown.
  if (take_queued_cancel()) return finish(std::string("cancelled"));
  // Checked after the queued cancel, so a prompt already stopped ends as cancelled even when no
  // agent is picked.
  if (!session_.agent) {
    return finish(std::unexpected(Failure(directory_.agents().empty()
                                              ? "this org has no agents yet"
                                              : "this chat has no agent yet: pick one with the "
                                                "Agent option, then send the prompt again")));
  }
  prompt_text_ = std::move(prompt_text);
  // Events are let through before the prompt is posted; the other way round, early events of the
  // new task could be dropped with the old ones.
  return ask(Kind::OpenHandOver);
}

TurnAction TurnMachine::hand_over_opened() {
  // Counted before the key is built, so each prompt of a session gets its own key: a count of 2
  // becomes 3, and session "s1" posts under "s1-3".
  ++session_.prompt_count;
  if (!session_.agent_locked) {
    session_.agent_locked = true;
    send_update(options_update(config_options(directory_, session_)));
  }
  NewMessage message{.idempotency_key = session_id_ + "-" + std::to_string(session_.prompt_count),
                     .text = std::move(prompt_text_),
                     .to = {*session_.agent}};
  return after_writing({.kind = Kind::PostPrompt, .message = std::move(message)});
}

// Valid only as the reply to a Write: with no action parked, value() throws. The outbox is emptied
// here and not earlier, because the driver reads it while writing.
TurnAction TurnMachine::written() {
  outbox_.clear();
  TurnAction action = std::move(after_write_.value());
  after_write_.reset();
  return action;
}

TurnAction TurnMachine::posted(
    std::expected<std::optional<std::string>, SwitchboardError> opened_task) {
  if (!opened_task) return finish(std::unexpected(Failure::from(opened_task.error())));
  if (!*opened_task)
    return finish(std::unexpected(Failure("the switchboard opened no task for the prompt")));
  task_id_ = std::move(**opened_task);
  // Only an agent the directory knows can be found among the runners.
  agent_ = directory_.find_entry(*session_.agent);
  // runners_fetched dereferences agent_, so an agent the directory does not know must skip the
  // runner check.
  return ask(agent_ ? Kind::CheckRunners : Kind::CheckRefusal);
}

TurnAction TurnMachine::runners_fetched(
    std::expected<std::vector<Runner>, SwitchboardError> runners) {
  // Without the runners the turn goes on without a note.
  if (runners) {
    if (auto note = waiting_note(*agent_, *runners)) {
      // Remembered so that the first event of this task takes the note down again.
      waiting_note_shown_ = true;
      send_update(waiting_opened_update(*note));
    }
  }
  return after_writing(ask(Kind::CheckRefusal));
}

TurnAction TurnMachine::refusal_checked(std::optional<std::string> standing_refusal) {
  // A refusal that came before the turn still holds while the stream waits for a new token: no
  // event of the task can come, so the turn takes it as if it arrived now.
  if (standing_refusal)
    return stream_item(StreamEvent{StreamRefusal{std::move(*standing_refusal)}});
  return next();
}

TurnAction TurnMachine::editor_message(std::optional<Json> message) {
  // Input ended: the task is left running.
  if (!message) return finish(std::string("cancelled"));
  if (!is_cancel_for(*message, session_id_)) {
    backlog_.push_back(std::move(*message));
    return next();
  }
  // A repeated cancel is dropped, so the stop is posted once and its deadline is not started anew.
  if (stop_requested_) return next();
  stop_requested_ = true;
  // The turn does not end here: it goes on showing events until the task closes, fails or the
  // deadline passes.
  return after_writing({.kind = Kind::PostStop, .task = task_id_, .grace = stop_grace});
}

TurnAction TurnMachine::stream_item(std::optional<StreamEvent> item) {
  if (!item) return finish(std::unexpected(Failure("the switchboard's stream ended")));
  if (auto* refusal = std::get_if<StreamRefusal>(&*item)) {
    return finish(std::unexpected(Failure::from(
        SwitchboardError{SwitchboardError::Kind::Refused, 0, std::move(refusal->text)})));
  }
  return task_event(std::move(std::get<TaskEvent>(*item)));
}

TurnAction TurnMachine::idle() { return after_writing(ask(Kind::Wait)); }

TurnAction TurnMachine::task_event(TaskEvent event) {
  if (event.task != task_id_) return next();
  if (waiting_note_shown_) {
    waiting_note_shown_ = false;
    send_update(waiting_closed_update());
  }
  auto outcome = handle_task_event(outbox_, session_id_, task_id_, streamed_, std::move(event));
  switch (outcome.kind) {
    case TaskEventOutcome::Kind::Failed:
      return finish(std::unexpected(Failure(std::move(outcome.failure_text))));
    case TaskEventOutcome::Kind::Closed:
      // Once a stop was requested, any close counts as cancelled, even if the task ended by itself
      // in the meantime.
      return finish(std::string(stop_requested_ ? "cancelled" : "end_turn"));
    case TaskEventOutcome::Kind::GoOn:
      break;
  }
  return next();
}

bool TurnMachine::take_queued_cancel() {
  const auto cancel = std::ranges::find_if(
      backlog_, [&](const Json& message) { return is_cancel_for(message, session_id_); });
  if (cancel == backlog_.end()) return false;
  backlog_.erase(cancel);
  return true;
}

TurnAction TurnMachine::next() {
  // Below the limit the lines wait and share a later write: at 65535 bytes the turn just asks for
  // the next input, at 65536 it writes first. idle() writes out whatever is left before waiting.
  if (outbox_.size() >= outbox_limit) return after_writing(ask(Kind::Next));
  return ask(Kind::Next);
}

TurnAction TurnMachine::finish(TurnOutcome outcome) {
  // Goes through the outbox, so the last updates reach the editor before the turn is reported
  // over.
  return after_writing({.kind = Kind::Finish, .outcome = std::move(outcome)});
}

TurnAction TurnMachine::after_writing(TurnAction action) {
  if (outbox_.empty()) return action;
  // There is room for one parked action, so nothing else may be decided until written() has taken
  // it back.
  after_write_ = std::move(action);
  return ask(Kind::Write);
}

void TurnMachine::send_update(Json update) {
  append_session_update(outbox_, session_id_, std::move(update));
}

}  // namespace ostrel
