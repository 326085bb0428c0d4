// The stream's events in sequence order: numbers each one and keeps the newest for replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sdk/text/json_text.hpp"

namespace ostrel::sim {

// A frame's text, shared by the log and every stream that still has to send it.
using FrameText = std::shared_ptr<const std::string>;

class EventLog {
 public:
  static constexpr std::size_t default_retention = 1'000'000;

  explicit EventLog(std::size_t retention = default_retention);

  struct Appended {
    std::int64_t seq;
    FrameText text;
  };
  // Sets the frame's "seq" (the frame is an object) to the next number and keeps it.
  Appended append(Json frame);

  // The seq of the newest event, 0 before the first.
  std::int64_t last_seq() const { return last_seq_; }

  // Every kept event whose seq is above `seq`, oldest first.
  std::vector<FrameText> after(std::int64_t seq) const;

 private:
  std::size_t retention_;
  std::deque<FrameText> kept_;  // the newest events; the last one has seq last_seq_
  std::int64_t last_seq_ = 0;
};

}  // namespace ostrel::sim
