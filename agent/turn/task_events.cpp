/*
 * Applies one task event to the turn's output lines and reports whether the turn goes on, has
 * closed or has failed. Deltas are both shown and added to `streamed`, so that at closing just the
 * unseen part of the final text is sent.
 */
#include "agent/turn/task_events.hpp"

#include "sdk/net/network_limits.hpp"

namespace ostrel {

std::string too_large_text() {
  return "the answer is too large to relay (one event over " + mebibytes(stream_message_limit) +
         "); ask for a shorter one";
}

std::optional<std::string> closing_chunk(const StreamedText& streamed,
                                         std::string_view final_text) {
  if (streamed.is_prefix_of(final_text)) {
    // After "Hel", the closing text "Hello" leaves "lo"; after "Hi", the closing text "Bye" is
    // shown whole below a blank line.
    const auto rest = final_text.substr(streamed.size());
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  return "\n\n" + std::string(final_text);
}

TaskEventOutcome handle_task_event(std::string& lines, const std::string& session_id,
                                   const std::string& task_id, StreamedText& streamed,
                                   TaskEvent event) {
  switch (event.kind) {
    case TaskEvent::Kind::Delta:
      streamed.append(event.text);
      append_message_chunk(lines, session_id, event.text);
      break;
    case TaskEvent::Kind::Step:
      if (event.update) append_session_update(lines, session_id, std::move(*event.update));
      break;
    case TaskEvent::Kind::Closing:
      // A closing message that names another task, or none, does not end this turn.
      if (event.closes != task_id) break;
      // Checked before the chunk is made: a failure's text goes into the outcome, not into the
      // lines.
      if (event.failed) return {TaskEventOutcome::Kind::Failed, std::move(event.text)};
      if (auto chunk = closing_chunk(streamed, event.text)) {
        append_message_chunk(lines, session_id, *chunk);
      }
      return {TaskEventOutcome::Kind::Closed, {}};
    case TaskEvent::Kind::TooLarge:
      return {TaskEventOutcome::Kind::Failed, too_large_text()};
    case TaskEvent::Kind::Other:
      break;
  }
  return {};
}

}  // namespace ostrel
