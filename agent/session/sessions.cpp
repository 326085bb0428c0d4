#include "agent/session/sessions.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
namespace {

std::string decimal(unsigned __int128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

}  // namespace

std::string session_id(std::uint32_t pid, unsigned __int128 start_millis, std::size_t n) {
  return "ostrel-" + std::to_string(pid) + "-" + decimal(start_millis) + "-" + std::to_string(n);
}

std::expected<SessionRef, Failure> lookup_session(
    const std::optional<SwitchboardConnection>& connection, SessionTable& sessions,
    const Json& params) {
  if (!connection) return std::unexpected(Failure("no session yet"));
  std::string id = string_member(params, "sessionId").value_or("");
  const auto found = sessions.find(id);
  if (found == sessions.end()) return std::unexpected(Failure("no such session"));
  return SessionRef{std::move(id), found->second};
}

}  // namespace ostrel
