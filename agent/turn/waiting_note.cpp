#include "agent/turn/waiting_note.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
std::optional<std::string> waiting_note(const DirectoryEntry& agent, const Json& runners_answer) {
  const Json& runners = member_or_null(runners_answer, "runners");
  if (!runners.is_array() || runners.empty()) return std::nullopt;
  const Json* runner = nullptr;
  for (const auto& candidate : runners) {
    if (string_member(candidate, "id") == agent.runner) {
      runner = &candidate;
      break;
    }
  }
  if (!runner) return std::nullopt;
  const Json& here = member_or_null(*runner, "here");
  if (!here.is_boolean() || here.get<bool>()) return std::nullopt;
  const auto last_seen = string_member(*runner, "last_seen_at");
  const std::string status =
      last_seen ? "last connected at " + *last_seen : std::string("which has never connected");
  return "Waiting for @" + agent.handle + "'s runner `" +
         string_member(*runner, "name").value_or("") + "`, " + status +
         ". Your message is kept, and answered when the runner returns.";
}

}  // namespace ostrel
