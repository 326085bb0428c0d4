// Stream frames through their decoding (text of the message, its fields as the tree gives them,
// frame kind, resume point, actor entries, token kept out) into a turn's updates, written by an
// editor link into a string. One frame per input line; a line that starts with B, P, O or C and
// a space is a binary, ping, pong or close frame, L and a space the outline of a message too
// large to keep, E ends the stream, anything else is a text frame.
#include "agent/stream/stream_frames.hpp"
#include "agent/turn/task_events.hpp"
#include "fuzz_check.hpp"
#include "sdk/switchboard/frame_fields.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using ostrel::StreamMessage;
using ostrel::fuzz::check;

StreamMessage message_of(std::string_view line) {
  if (line.size() >= 2 && line[1] == ' ') {
    const auto payload = std::string(line.substr(2));
    switch (line[0]) {
      case 'B':
        return {StreamMessage::Type::Binary, payload};
      case 'P':
        return {StreamMessage::Type::Ping, payload};
      case 'O':
        return {StreamMessage::Type::Pong, payload};
      case 'C':
        return {StreamMessage::Type::Close, payload, 1000};
      case 'L':
        return {StreamMessage::Type::TooLarge, payload};
      default:
        break;
    }
  }
  if (line == "E") return {StreamMessage::Type::Ended, {}};
  return {StreamMessage::Type::Text, std::string(line)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string session_id = "ostrel-1-2-1";
  const std::string task_id = "task-1";
  const std::string token = "tok-ada-1";
  std::string written;
  ostrel::Directory directory;
  std::optional<std::int64_t> resume_point;
  ostrel::StreamedText streamed;

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const auto end = std::min(input.find('\n'), input.size());
    const auto message = message_of(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
    const auto text = ostrel::message_text(message);
    if (!text) break;
    // The frame reader takes the same texts as the tree reader, and reads the same fields.
    const auto fields = ostrel::read_frame_fields(*text);
    const auto tree = ostrel::parse_json_text(*text);
    check(fields.has_value() == tree.has_value(),
          "the frame reader takes what the tree reader takes");
    if (fields && tree) {
      check(*fields == ostrel::frame_fields_from_tree(*tree),
            "the frame reader reads what the tree gives");
    }
    auto frame = ostrel::decode_frame(*text, token);
    if (!frame) continue;
    if (message.type == StreamMessage::Type::TooLarge) ostrel::mark_too_large(*frame);
    ostrel::move_resume_point(*frame, resume_point);
    if (frame->action == ostrel::DecodedFrame::Action::ActorChanged && frame->entry) {
      directory.upsert_entry(std::move(*frame->entry));
    } else if (frame->action == ostrel::DecodedFrame::Action::Forward &&
               frame->event.task == task_id) {
      const auto outcome = ostrel::handle_task_event(written, session_id, task_id, streamed,
                                                     std::move(frame->event));
      if (outcome.kind != ostrel::TaskEventOutcome::Kind::GoOn) {
        check(outcome.failure_text.find(token) == std::string::npos, "no token in a failure");
        break;
      }
    }
  }
  ostrel::fuzz::check_editor_lines(written);
  check(written.find(token) == std::string::npos, "the token is never written");
  return 0;
}
