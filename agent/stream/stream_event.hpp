// One item handed from the event stream task to the prompt turn: a task's event, decoded once on
// the stream task into just what the turn uses, or a refusal of the token.
#pragma once

#include "sdk/text/json_text.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace ostrel {

struct TaskEvent {
  // TooLarge: a frame of the task over stream_message_limit, read past; it fails the turn.
  enum class Kind { Delta, Step, Closing, TooLarge, Other };
  Kind kind = Kind::Other;
  std::string task;                   // the frame's "task"
  std::string text;                   // Delta: its text; Closing: the closing text
  std::optional<std::string> closes;  // Closing: the task it closes, when named
  bool failed = false;                // Closing: the task failed
  std::optional<Json> update;         // Step: the session update it becomes, if any
};

// The switchboard refused the token on the stream; its own reason, possibly empty.
struct StreamRefusal {
  std::string text;
};

using StreamEvent = std::variant<TaskEvent, StreamRefusal>;

// Roughly what an event holds in memory, for bounding what waits in the hand-over.
std::size_t event_weight(const StreamEvent& event);

// An item as the stream task hands it over, weighed once there: the turn gives the same weight
// back to the gate when it takes the item.
struct HandedEvent {
  StreamEvent event;
  std::size_t weight = 0;
};

}  // namespace ostrel
