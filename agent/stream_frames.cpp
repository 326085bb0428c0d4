/*
 * Parses a message's text into a full JSON tree and reduces it to a decoded frame: its sequence
 * number, an action, and the directory entry or task event that action needs. decode_frame
 * dispatches on the kind, and task_event fills in what goes to the turn, with the token replaced
 * in its texts. move_resume_point takes the decoded frame and updates the caller's position in the
 * stream.
 */
#include "agent/stream_frames.hpp"

#include "agent/json_members.hpp"
#include "agent/task_events.hpp"
#include "agent/utf8.hpp"
#include "sdk/lib/redact_token.hpp"

namespace ostrel {
namespace {

std::optional<std::int64_t> sequence_number(const Json& frame) {
  const auto seq = frame.find("seq");
  if (seq == frame.end()) return std::nullopt;
  // is_number_integer() is true for unsigned numbers too, so those are told apart here and
  // range-checked below: 9223372036854775807 is kept, 9223372036854775808 gives nothing.
  if (seq->is_number_integer() && !seq->is_number_unsigned()) return seq->get<std::int64_t>();
  if (seq->is_number_unsigned() &&
      seq->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(seq->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::string redacted_text(const Json& body, const char* key, std::string_view token) {
  return redact_token(string_member(body, key).value_or(""), token);
}

// Every string and member name in `value` with the token replaced.
Json redacted_json(Json value, std::string_view token) {
  if (value.is_string()) return redact_token(value.get<std::string>(), token);
  if (value.is_array()) {
    for (auto& item : value) item = redacted_json(std::move(item), token);
  } else if (value.is_object()) {
    Json redacted = Json::object();
    // `value` is this call's own copy, so its members can be moved out while the redacted object
    // is built.
    for (auto& [key, member] : value.items()) {
      redacted[redact_token(key, token)] = redacted_json(std::move(member), token);
    }
    return redacted;
  }
  return value;
}

TaskEvent task_event(const Json& frame, std::string task, std::string_view token) {
  TaskEvent event;
  event.task = std::move(task);
  const Json& kind = member_or_null(frame, "kind");
  const Json& body = member_or_null(frame, "body");
  // Without a string kind the event stays Other and carries only its task.
  if (!kind.is_string()) return event;
  if (kind == "delta") {
    event.kind = TaskEvent::Kind::Delta;
    event.text = redacted_text(body, "text", token);
  } else if (kind == "step") {
    event.kind = TaskEvent::Kind::Step;
    event.update = step_update(body);
    if (event.update) {
      // Everything but the update's own kind came from the switchboard: plan entries, ids, titles.
      for (auto& [key, member] : event.update->items()) {
        if (key != "sessionUpdate") member = redacted_json(std::move(member), token);
      }
    }
  } else if (kind == "message") {
    event.kind = TaskEvent::Kind::Closing;
    event.closes = string_member(body, "closes");
    event.text = redacted_text(body, "text", token);
    const Json& failed = member_or_null(body, "failed");
    // Only a JSON true counts as failed; the number 1 or the string "true" does not.
    event.failed = failed.is_boolean() && failed.get<bool>();
  }
  return event;
}

}  // namespace

std::optional<std::string_view> message_text(const StreamMessage& message) {
  switch (message.type) {
    case StreamMessage::Type::Text:
    case StreamMessage::Type::Close:
      return message.payload;
    case StreamMessage::Type::Binary:
    case StreamMessage::Type::Ping:
    case StreamMessage::Type::Pong:
      // An empty view, unlike nullopt, still says that a message came.
      return is_valid_utf8(message.payload) ? std::string_view(message.payload) : std::string_view();
    case StreamMessage::Type::Ended:
      break;
  }
  return std::nullopt;
}

std::optional<DecodedFrame> decode_frame(std::string_view text, std::string_view token) {
  const auto frame = parse_json_text(text);
  if (!frame) return std::nullopt;
  DecodedFrame decoded;
  if (!frame->is_object()) return decoded;
  decoded.seq = sequence_number(*frame);
  const auto kind = string_member(*frame, "kind");
  // These two kinds win over a task named in the same frame. An absent kind equals neither, so a
  // frame without one is still forwarded if it names a task.
  if (kind == "hello") {
    decoded.action = DecodedFrame::Action::Hello;
  } else if (kind == "actor.changed") {
    decoded.action = DecodedFrame::Action::ActorChanged;
    decoded.entry = parse_entry(member_or_null(*frame, "body"));
  } else if (auto task = string_member(*frame, "task")) {
    decoded.action = DecodedFrame::Action::Forward;
    decoded.event = task_event(*frame, std::move(*task), token);
  }
  return decoded;
}

void move_resume_point(const DecodedFrame& frame, std::optional<std::int64_t>& resume_point) {
  if (frame.action == DecodedFrame::Action::Hello) {
    if (!resume_point && frame.seq) resume_point = frame.seq;
    return;
  }
  // A lower positive number replaces a higher one as well: the latest frame decides, not the
  // largest number.
  if (frame.seq && *frame.seq > 0) resume_point = frame.seq;
}

}  // namespace ostrel
