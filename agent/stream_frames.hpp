// What the event stream task does with each frame, as pure functions over values.
#pragma once

#include "sdk/lib/event_stream.hpp"
#include "sdk/lib/json_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The text a stream message carries: text as is; binary, ping and pong payloads when they are
// UTF-8 (else empty); a close frame's reason. Nothing for the end of the stream.
std::optional<std::string> message_text(const StreamMessage& message);

enum class FrameAction { Hello, ActorChanged, Forward };

// Classifies a parsed frame and moves the resume point: "hello" sets it only when none is held;
// any other frame with a positive "seq" replaces it.
FrameAction apply_frame(const Json& frame, std::optional<std::int64_t>& resume_point);

}  // namespace ostrel
