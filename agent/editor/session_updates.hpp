// The session updates the editor is sent, built as whole lines of the editor link: what a step
// of a task shows, the waiting note's tool call, the options, and the message chunks.
#pragma once

#include "sdk/text/json_text.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr const char* waiting_tool_call_id = "ostrel-waiting-for-runner";

// The update a step becomes (plan, tool call, tool call update), null members left out.
std::optional<Json> step_update(const Json& body);

Json waiting_opened_update(const std::string& note);
Json waiting_closed_update();
Json options_update(Json config_options);

// Appends the session/update message as one line to `lines`.
void append_session_update(std::string& lines, const std::string& session_id, Json update);
void append_message_chunk(std::string& lines, const std::string& session_id, std::string_view text);

}  // namespace ostrel
