#include "agent/stream_frames.hpp"

#include "agent/utf8.hpp"

namespace ostrel {
namespace {

std::optional<std::int64_t> sequence_number(const Json& frame) {
  const auto seq = frame.find("seq");
  if (seq == frame.end()) return std::nullopt;
  if (seq->is_number_integer() && !seq->is_number_unsigned()) return seq->get<std::int64_t>();
  if (seq->is_number_unsigned() &&
      seq->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(seq->get<std::uint64_t>());
  }
  return std::nullopt;
}

bool has_kind(const Json& frame, const char* kind) {
  const auto member = frame.find("kind");
  return member != frame.end() && member->is_string() && *member == kind;
}

}  // namespace

std::optional<std::string> message_text(const StreamMessage& message) {
  switch (message.type) {
    case StreamMessage::Type::Text:
    case StreamMessage::Type::Close:
      return message.payload;
    case StreamMessage::Type::Binary:
    case StreamMessage::Type::Ping:
    case StreamMessage::Type::Pong:
      return is_valid_utf8(message.payload) ? message.payload : std::string();
    case StreamMessage::Type::Ended:
      break;
  }
  return std::nullopt;
}

FrameAction apply_frame(const Json& frame, std::optional<std::int64_t>& resume_point) {
  const auto seq = frame.is_object() ? sequence_number(frame) : std::nullopt;
  if (frame.is_object() && has_kind(frame, "hello")) {
    if (!resume_point && seq) resume_point = seq;
    return FrameAction::Hello;
  }
  if (seq && *seq > 0) resume_point = seq;
  if (frame.is_object() && has_kind(frame, "actor.changed")) return FrameAction::ActorChanged;
  return FrameAction::Forward;
}

}  // namespace ostrel
