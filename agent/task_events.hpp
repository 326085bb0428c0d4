// A task's events as the editor's session updates, and the few fixed updates a turn sends, as
// whole lines of the editor link.
#pragma once

#include "agent/stream_event.hpp"
#include "agent/streamed_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr const char* waiting_tool_call_id = "ostrel-waiting-for-runner";

struct TaskEventOutcome {
  enum class Kind { GoOn, Closed, Failed };
  Kind kind = Kind::GoOn;
  std::string failure_text;  // Failed only
};

// The update a step becomes (plan, tool call, tool call update), null members left out.
std::optional<Json> step_update(const Json& body);

// What is still to be shown when the closing text `final_text` arrives after `streamed` was
// shown: the rest of it, or the whole of it after a blank line when it does not continue what
// was streamed. Nothing when there is nothing left.
std::optional<std::string> closing_chunk(const StreamedText& streamed, std::string_view final_text);

Json waiting_opened_update(const std::string& note);
Json waiting_closed_update();
Json options_update(Json config_options);

// Appends the session/update message as one line to `lines`.
void append_session_update(std::string& lines, const std::string& session_id, Json update);
void append_message_chunk(std::string& lines, const std::string& session_id, std::string_view text);

// Appends the updates of one event of the turn's task to `lines`; `streamed` collects the deltas.
TaskEventOutcome handle_task_event(std::string& lines, const std::string& session_id,
                                   const std::string& task_id, StreamedText& streamed,
                                   TaskEvent event);

}  // namespace ostrel
