/*
 * Holds the transitions of the stream task's cycle: a plain drop leads through a pause back to
 * opening, while a refusal first tries a refresh and is handed over only when that brings no new
 * token.
 */
#include "agent/stream/stream_cycle.hpp"

namespace ostrel {

using Kind = StreamStep::Kind;

StreamStep StreamCycle::connection_ended(std::optional<std::string> refusal, bool receiver_alive) {
  if (refusal) {
    refusal_ = std::move(*refusal);
    return step(Kind::Refresh);
  }
  // Nobody left to hand events to (a sign-in that gave up): do not reconnect for ever.
  if (!receiver_alive) return step(Kind::End);
  return step(Kind::Pause);
}

StreamStep StreamCycle::paused(bool receiver_alive) {
  if (!receiver_alive) return step(Kind::End);
  return step(waiting_for_token_ ? Kind::Refresh : Kind::Open);
}

StreamStep StreamCycle::refreshed(bool new_token) {
  if (new_token) {
    waiting_for_token_ = false;
    return step(Kind::Open);
  }
  // The refusal was already handed over, so further failed refreshes only pause and do not repeat
  // it.
  if (waiting_for_token_) return step(Kind::Pause);
  return {Kind::SendRefusal, std::move(refusal_)};
}

StreamStep StreamCycle::refusal_sent(bool delivered) {
  if (!delivered || !can_reload_) return step(Kind::End);
  waiting_for_token_ = true;
  return step(Kind::Refresh);
}

}  // namespace ostrel
