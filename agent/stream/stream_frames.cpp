/*
 * Turns one stream message into what the stream task acts on. message_text picks its text,
 * decode_frame reads an outline of the fields and chooses an action, and move_resume_point records
 * how far the stream got. The whole frame is parsed into a tree just for steps and actor changes,
 * and mark_too_large rewrites a frame decoded from an oversized message's outline. No state is
 * kept between calls: the resume point belongs to the caller.
 */
#include "agent/stream/stream_frames.hpp"

#include "agent/editor/session_updates.hpp"
#include "sdk/switchboard/frame_fields.hpp"
#include "sdk/text/json_members.hpp"
#include "sdk/text/redact_token.hpp"
#include "sdk/text/utf8.hpp"

namespace ostrel {
namespace {

// Every string and member name in `value` with the token replaced.
Json redacted_json(Json value, std::string_view token) {
  if (value.is_string()) return redact_token(value.get<std::string>(), token);
  if (value.is_array()) {
    for (auto& item : value) item = redacted_json(std::move(item), token);
  } else if (value.is_object()) {
    // Built anew because a member name cannot be changed in place. Names that become equal once
    // redacted share one entry, and the later value wins.
    Json redacted = Json::object();
    for (auto& [key, member] : value.items()) {
      redacted[redact_token(key, token)] = redacted_json(std::move(member), token);
    }
    return redacted;
  }
  return value;
}

// The frame's "body" as a tree, for the rare frames that need more of it than FrameFields holds.
Json frame_body(std::string_view text) {
  // Parses the same text a second time, after the outline was read; a failed parse gives a JSON
  // null.
  auto frame = parse_json_text(text);
  if (!frame) return nullptr;
  return member_or_null(*frame, "body");
}

// Needs `fields.task` to hold a value, which decode_frame checks first. Strings are moved out of
// `fields`, so it is spent afterwards. A missing or unknown kind leaves the event as Other with
// just its task.
TaskEvent task_event(std::string_view text, FrameFields& fields, std::string_view token) {
  TaskEvent event;
  event.task = std::move(*fields.task);
  if (!fields.kind) return event;
  const std::string& kind = *fields.kind;
  if (kind == "delta") {
    event.kind = TaskEvent::Kind::Delta;
    event.text = redact_token(std::move(fields.text).value_or(""), token);
  } else if (kind == "step") {
    event.kind = TaskEvent::Kind::Step;
    event.update = step_update(frame_body(text));
    if (event.update) {
      // Everything but the update's own kind came from the switchboard: plan entries, ids, titles.
      for (auto& [key, member] : event.update->items()) {
        if (key != "sessionUpdate") member = redacted_json(std::move(member), token);
      }
    }
  } else if (kind == "message") {
    event.kind = TaskEvent::Kind::Closing;
    event.closes = std::move(fields.closes);
    event.text = redact_token(std::move(fields.text).value_or(""), token);
    event.failed = fields.failed;
  }
  return event;
}

}  // namespace

// The view points into `message`, which must outlive it. An empty view still means that a message
// came.
std::optional<std::string_view> message_text(const StreamMessage& message) {
  switch (message.type) {
    case StreamMessage::Type::Text:
    case StreamMessage::Type::Close:
    case StreamMessage::Type::TooLarge:
      return message.payload;
    case StreamMessage::Type::Binary:
    case StreamMessage::Type::Ping:
    case StreamMessage::Type::Pong:
      return is_valid_utf8(message.payload) ? std::string_view(message.payload)
                                            : std::string_view();
    case StreamMessage::Type::Ended:
      break;
  }
  return std::nullopt;
}

std::optional<DecodedFrame> decode_frame(std::string_view text, std::string_view token) {
  auto fields = read_frame_fields(text);
  if (!fields) return std::nullopt;
  DecodedFrame decoded;
  if (!fields->is_object) return decoded;
  // Set before the action is chosen, so an object that ends up skipped still moves the resume
  // point.
  decoded.seq = fields->seq;
  if (fields->kind == "hello") {
    decoded.action = DecodedFrame::Action::Hello;
  } else if (fields->kind == "actor.changed") {
    decoded.action = DecodedFrame::Action::ActorChanged;
    decoded.entry = parse_entry(frame_body(text));
  } else if (fields->task) {
    decoded.action = DecodedFrame::Action::Forward;
    decoded.event = task_event(text, *fields, token);
  }
  return decoded;
}

void mark_too_large(DecodedFrame& frame) {
  switch (frame.action) {
    case DecodedFrame::Action::Hello:
    case DecodedFrame::Action::Skip:
      break;
    case DecodedFrame::Action::ActorChanged:
      // Its body, the actor, is not in the outline.
      frame.action = DecodedFrame::Action::Skip;
      frame.entry.reset();
      break;
    case DecodedFrame::Action::Forward: {
      TaskEvent too_large;
      too_large.kind = TaskEvent::Kind::TooLarge;
      // The name is taken out first, because the assignment below replaces the event that holds
      // it.
      too_large.task = std::move(frame.event.task);
      frame.event = std::move(too_large);
      break;
    }
  }
}

// With 41 held, a hello carrying 50 leaves 41, and a later frame carrying 42 makes it 42. Outside
// hello, zero and negative numbers are ignored.
void move_resume_point(const DecodedFrame& frame, std::optional<std::int64_t>& resume_point) {
  if (frame.action == DecodedFrame::Action::Hello) {
    if (!resume_point && frame.seq) resume_point = frame.seq;
    return;
  }
  if (frame.seq && *frame.seq > 0) resume_point = frame.seq;
}

}  // namespace ostrel
