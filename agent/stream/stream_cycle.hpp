// The event stream task's cycle as a state machine over values: after each connection ends (or
// fails to open), and after each pause, token refresh or hand-over of a refusal, it says what the
// task does next. The task (event_stream_task.cpp) performs each step and reports how it went.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

struct StreamStep {
  enum class Kind {
    Open,         // take the current token and open the stream at the resume point
    Pause,        // wait a second, then report paused() with whether anyone still receives
    Refresh,      // ask for a new token (refresh_token with the cycle's token), report refreshed()
    SendRefusal,  // hand `refusal` to the turn, report refusal_sent()
    End,          // the task is over
  };
  Kind kind = Kind::Open;
  std::string refusal;  // SendRefusal
};

class StreamCycle {
 public:
  // `can_reload`: the token came from a settings file that may gain a new one.
  explicit StreamCycle(bool can_reload) : can_reload_(can_reload) {}

  // A connection ended, or could not be opened; `refusal` when the token was refused.
  StreamStep connection_ended(std::optional<std::string> refusal, bool receiver_alive);
  StreamStep paused(bool receiver_alive);
  StreamStep refreshed(bool new_token);
  StreamStep refusal_sent(bool delivered);

 private:
  static StreamStep step(StreamStep::Kind kind) { return {kind, {}}; }

  const bool can_reload_;
  // After a refusal was handed over: pauses and refreshes alternate until a new token comes.
  bool waiting_for_token_ = false;
  std::string refusal_;
};

}  // namespace ostrel
