/*
 * Builds the JSON of session updates and appends finished lines to a string the caller owns, so
 * several can be collected before one write. Functions ending in _update return only the inner
 * update object; append_session_update wraps it with the session id and the method.
 */
#include "agent/editor/session_updates.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
namespace {

Json without_nulls(Json update) {
  for (auto it = update.begin(); it != update.end();) {
    // Erasing already returns the next position, so only a kept member advances the iterator. Only
    // the top level is searched: a null inside a plan's entries stays.
    it = it->is_null() ? update.erase(it) : std::next(it);
  }
  return update;
}

}  // namespace

// A "tool_call" body with id "7" and a null kind becomes an update with toolCallId "7" and no kind
// member. A missing, non-string or unlisted type gives nothing.
std::optional<Json> step_update(const Json& body) {
  const Json& type = member_or_null(body, "type");
  if (!type.is_string()) return std::nullopt;
  const auto copy = [&body](const char* key) { return member_or_null(body, key); };
  if (type == "plan") {
    return without_nulls(Json{{"sessionUpdate", "plan"}, {"entries", copy("entries")}});
  }
  if (type == "tool_call") {
    return without_nulls(Json{{"sessionUpdate", "tool_call"},
                              {"toolCallId", copy("id")},
                              {"title", copy("title")},
                              {"kind", copy("kind")},
                              {"status", copy("status")}});
  }
  if (type == "tool_call_update") {
    return without_nulls(Json{{"sessionUpdate", "tool_call_update"},
                              {"toolCallId", copy("id")},
                              {"status", copy("status")}});
  }
  return std::nullopt;
}

Json waiting_opened_update(const std::string& note) {
  return Json{{"sessionUpdate", "tool_call"},
              {"toolCallId", waiting_tool_call_id},
              {"title", note},
              {"kind", "other"},
              {"status", "in_progress"}};
}

// Carries the same toolCallId as waiting_opened_update, which is what ties the completion to the
// call opened there.
Json waiting_closed_update() {
  return Json{{"sessionUpdate", "tool_call_update"},
              {"toolCallId", waiting_tool_call_id},
              {"status", "completed"}};
}

Json options_update(Json config_options) {
  return Json{{"sessionUpdate", "config_option_update"},
              {"configOptions", std::move(config_options)}};
}

void append_session_update(std::string& lines, const std::string& session_id, Json update) {
  Json params = Json::object();
  params["sessionId"] = session_id;
  params["update"] = std::move(update);
  Json message = Json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = "session/update";
  message["params"] = std::move(params);
  lines += compact_text(message);
  lines += '\n';
}

void append_message_chunk(std::string& lines, const std::string& session_id,
                          std::string_view text) {
  // The most frequent line by far, written directly: the same bytes as building the message.
  lines += R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":)";
  // The id and the text go through the JSON string writer because both may hold quotes or control
  // characters; the fixed parts around them are already valid JSON.
  append_json_string(lines, session_id);
  lines += R"(,"update":{"content":{"text":)";
  append_json_string(lines, text);
  // The first brace closes the content, the last three close update, params and message. A change
  // to the envelope in append_session_update has to be repeated here.
  lines += R"(,"type":"text"},"sessionUpdate":"agent_message_chunk"}}})";
  lines += '\n';
}

}  // namespace ostrel
