/*
 * Makes session ids and finds the session a request names, giving separate failures for no
 * connection and for an unknown id.
 */
#include "agent/session/sessions.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
std::string session_id(std::uint32_t pid, std::int64_t start_millis, std::size_t n) {
  return "ostrel-" + std::to_string(pid) + "-" + std::to_string(start_millis) + "-" +
         std::to_string(n);
}

std::expected<SessionRef, Failure> lookup_session(
    const std::optional<SwitchboardConnection>& connection, SessionTable& sessions,
    const Json& params) {
  if (!connection) return std::unexpected(Failure("no session yet"));
  std::string id = string_member(params, "sessionId").value_or("");
  const auto found = sessions.find(id);
  if (found == sessions.end()) return std::unexpected(Failure("no such session"));
  // Refers to the table's own entry, so changes persist; the reference survives insertions but not
  // removal of that entry.
  return SessionRef{std::move(id), found->second};
}

}  // namespace ostrel
