// Whether a connection has gone silent, judged from looks at a steady pace, each told whether any
// bytes came since the one before. A peer silent for two looks is pinged, and left after four:
// looking every quarter of the idle limit, a silent peer is left between three quarters of the
// limit and the whole of it after its last byte, and has at least half of it to answer the ping.
#pragma once

namespace ostrel {

class SilenceWatch {
 public:
  static constexpr int looks_per_limit = 4;

  enum class Action { None, Ping, Leave };

  Action look(bool heard) {
    silent_looks_ = heard ? 0 : silent_looks_ + 1;
    if (silent_looks_ == 2) return Action::Ping;
    if (silent_looks_ >= looks_per_limit) return Action::Leave;
    return Action::None;
  }

 private:
  int silent_looks_ = 0;
};

}  // namespace ostrel
