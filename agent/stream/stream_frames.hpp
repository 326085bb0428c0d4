// What the event stream task does with each frame, as pure functions over values: each frame is
// decoded once, here, into what the task and the prompt turn act on.
#pragma once

#include "agent/directory.hpp"
#include "agent/stream/stream_event.hpp"
#include "sdk/net/event_stream.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The text a stream message carries: text as is; binary, ping and pong payloads when they are
// UTF-8 (else empty); a close frame's reason; the outline of a message too large to keep.
// Nothing for the end of the stream.
std::optional<std::string_view> message_text(const StreamMessage& message);

struct DecodedFrame {
  enum class Action {
    Hello,         // the stream is up
    ActorChanged,  // `entry` (when the body is a valid actor) goes into the directory
    Forward,       // `event` goes to the prompt turn
    Skip,          // nothing any turn could use: not an object, or no task named
  };
  Action action = Action::Skip;
  std::optional<std::int64_t> seq;  // "seq" when it is an integer that fits 64 signed bits
  std::optional<DirectoryEntry> entry;
  TaskEvent event;
};

// Nothing when the text is not JSON. Texts from the switchboard that the editor will see have
// `token` replaced by a placeholder.
std::optional<DecodedFrame> decode_frame(std::string_view text, std::string_view token);

// A frame decoded from the outline of a message too large to keep (StreamMessage::TooLarge):
// its "seq" still moves the resume point, so the stream goes on after it; a task's frame becomes
// a TooLarge event that fails that task's turn; anything else is skipped.
void mark_too_large(DecodedFrame& frame);

// "hello" sets the resume point only when none is held; any other frame with a positive "seq"
// replaces it.
void move_resume_point(const DecodedFrame& frame, std::optional<std::int64_t>& resume_point);

}  // namespace ostrel
