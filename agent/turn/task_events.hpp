// A task's events as the editor's session updates: what each event of the turn's task shows.
#pragma once

#include "agent/editor/session_updates.hpp"
#include "agent/stream/stream_event.hpp"
#include "agent/turn/streamed_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The failure of a turn whose task sent an event over stream_message_limit.
std::string too_large_text();

struct TaskEventOutcome {
  enum class Kind { GoOn, Closed, Failed };
  Kind kind = Kind::GoOn;
  std::string failure_text;  // Failed only
};

// What is still to be shown when the closing text `final_text` arrives after `streamed` was
// shown: the rest of it, or the whole of it after a blank line when it does not continue what
// was streamed. Nothing when there is nothing left.
std::optional<std::string> closing_chunk(const StreamedText& streamed, std::string_view final_text);

// Appends the updates of one event of the turn's task to `lines`; `streamed` collects the deltas.
TaskEventOutcome handle_task_event(std::string& lines, const std::string& session_id,
                                   const std::string& task_id, StreamedText& streamed,
                                   TaskEvent event);

}  // namespace ostrel
