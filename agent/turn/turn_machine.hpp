// The prompt turn's decisions as a state machine over values: whether the turn can start, what
// it posts, what the post's answer, the runners, each editor message, each stream item and the
// stop deadline mean for the turn, and what it does next. The session updates it decides on wait
// in its outbox; every effect (writing them included) is an action the driver (prompt_turn.cpp)
// performs before it reports back.
#pragma once

#include "agent/directory.hpp"
#include "agent/failure.hpp"
#include "agent/stream/stream_event.hpp"
#include "agent/turn/streamed_text.hpp"
#include "sdk/switchboard/switchboard_error.hpp"
#include "sdk/switchboard/switchboard_types.hpp"
#include "sdk/text/json_text.hpp"

#include <chrono>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct Session;

inline constexpr std::chrono::seconds stop_grace{10};

using TurnOutcome = std::expected<std::string, Failure>;  // the stop reason, or the failure

struct TurnAction {
  enum class Kind {
    OpenHandOver,  // let the stream task hand over events, dropping those from before; then
                   // hand_over_opened()
    Write,         // write outbox() to the editor in one go; then written()
    PostPrompt,    // post `message`; then posted()
    CheckRunners,  // fetch the runners; then runners_fetched()
    CheckRefusal,  // look whether the stream's refusal of the token still stands; then
                   // refusal_checked()
    PostStop,      // stop `task` and let the deadline pass `grace` from now; then stop_posted()
    Next,          // feed the next ready editor message, stream item or passed deadline; idle()
                   // when none is ready
    Wait,          // wait until one of them is ready, then feed it
    Finish,        // the turn is over with `outcome`
  };
  Kind kind = Kind::Next;
  NewMessage message{};          // PostPrompt
  std::string task{};            // PostStop
  std::chrono::seconds grace{};  // PostStop
  TurnOutcome outcome{};         // Finish
};

class TurnMachine {
 public:
  // `backlog` receives the editor's messages that are not this turn's business. The session and
  // the directory outlive the machine.
  TurnMachine(std::string session_id, Session& session, const Directory& directory,
              std::deque<Json>& backlog)
      : session_id_(std::move(session_id)),
        session_(session),
        directory_(directory),
        backlog_(backlog) {}

  // The prompt's text, before anything is sent. The backlog then holds only messages that came
  // after the prompt.
  TurnAction start(std::string prompt_text);
  TurnAction hand_over_opened();
  TurnAction written();
  // The task that posting the prompt opened.
  TurnAction posted(std::expected<std::optional<std::string>, SwitchboardError> opened_task);
  TurnAction runners_fetched(std::expected<std::vector<Runner>, SwitchboardError> runners);
  TurnAction refusal_checked(std::optional<std::string> standing_refusal);
  TurnAction stop_posted() { return next(); }
  // The next editor message; nothing once input has ended.
  TurnAction editor_message(std::optional<Json> message);
  // The next stream item; nothing once the stream task has ended.
  TurnAction stream_item(std::optional<StreamEvent> item);
  TurnAction deadline_passed() { return finish(std::string("cancelled")); }
  TurnAction idle();

  // The update lines decided since they were last written.
  const std::string& outbox() const { return outbox_; }

 private:
  // Lines gathered while inputs keep coming go out in one write, at the latest at this size.
  static constexpr std::size_t outbox_limit = 64 * 1024;

  // Removes the first cancel of this session from the backlog; false when there is none.
  bool take_queued_cancel();
  TurnAction next();
  TurnAction finish(TurnOutcome outcome);
  // `action`, after the outbox is written when it holds anything.
  TurnAction after_writing(TurnAction action);
  static TurnAction ask(TurnAction::Kind kind) { return {.kind = kind}; }
  TurnAction task_event(TaskEvent event);
  void send_update(Json update);

  std::string session_id_;
  Session& session_;
  const Directory& directory_;
  std::deque<Json>& backlog_;
  std::string prompt_text_;
  std::optional<DirectoryEntry> agent_;  // the chat's agent, as the directory knew it at the post
  std::string task_id_;
  StreamedText streamed_;
  std::string outbox_;
  std::optional<TurnAction> after_write_;
  bool waiting_note_shown_ = false;
  bool stop_requested_ = false;
};

}  // namespace ostrel
