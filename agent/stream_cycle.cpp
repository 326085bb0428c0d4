/*
 * Decides what the stream task does next, one StreamStep for each result reported to it. A lost
 * connection leads to a pause and a reopen; a refusal leads to a token refresh, and the refusal is
 * sent on only if that brings no new token.
 */
#include "agent/stream_cycle.hpp"

namespace ostrel {

using Kind = StreamStep::Kind;

StreamStep StreamCycle::connection_ended(std::optional<std::string> refusal, bool receiver_alive) {
  if (refusal) {
    state_ = State::Refreshing;
    refusal_ = std::move(*refusal);
    return step(Kind::Refresh);
  }
  // Nobody left to hand events to (a sign-in that gave up): do not reconnect for ever.
  if (!receiver_alive) return step(Kind::End);
  state_ = State::Pausing;
  return step(Kind::Pause);
}

StreamStep StreamCycle::paused(bool receiver_alive) {
  if (!receiver_alive) return step(Kind::End);
  if (state_ == State::WaitingForToken) return step(Kind::Refresh);
  state_ = State::Connected;
  return step(Kind::Open);
}

StreamStep StreamCycle::refreshed(bool new_token) {
  if (new_token) {
    state_ = State::Connected;
    return step(Kind::Open);
  }
  // Once the refusal was delivered, refresh and pause alternate until a new token arrives or the
  // receiver is gone.
  if (state_ == State::WaitingForToken) return step(Kind::Pause);
  state_ = State::Refused;
  return {Kind::SendRefusal, std::move(refusal_)};
}

StreamStep StreamCycle::refusal_sent(bool delivered) {
  if (!delivered || !can_reload_) return step(Kind::End);
  state_ = State::WaitingForToken;
  return step(Kind::Refresh);
}

}  // namespace ostrel
