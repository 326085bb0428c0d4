/*
 * Numbers frames from a running counter and keeps the texts of the newest ones for replay.
 */
#include "tools/switchboard-sim/event_log.hpp"

namespace ostrel::sim {

EventLog::EventLog(std::size_t retention) : retention_(retention == 0 ? 1 : retention) {}

EventLog::Appended EventLog::append(Json frame) {
  const std::int64_t seq = ++last_seq_;
  frame["seq"] = seq;
  auto text = std::make_shared<const std::string>(compact_text(frame));
  kept_.push_back(text);
  if (kept_.size() > retention_) kept_.pop_front();
  return {seq, std::move(text)};
}

std::vector<FrameText> EventLog::after(std::int64_t seq) const {
  if (seq >= last_seq_) return {};
  // With last_seq_ 10 and 3 kept, first_kept is 8: after(8) returns 9 and 10, and after(5) returns
  // all three, since 6 and 7 are gone.
  const std::int64_t first_kept = last_seq_ - static_cast<std::int64_t>(kept_.size()) + 1;
  const std::int64_t from = seq < first_kept ? first_kept : seq + 1;
  return {kept_.begin() + (from - first_kept), kept_.end()};
}

}  // namespace ostrel::sim
