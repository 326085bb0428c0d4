/*
 * Builds the agent choice shown in the editor and applies the person's pick to the session. Both
 * work on the session's stored agent id and its lock, and a successful pick answers with the
 * rebuilt options.
 */
#include "agent/session/agent_option.hpp"

#include "sdk/text/json_members.hpp"

namespace ostrel {
namespace {

// Stands for "no agent" only in what the editor is sent; the session itself keeps an empty
// optional.
const char* const no_agent = "none";

Json choice(const DirectoryEntry& agent) {
  return Json{{"description", agent.name}, {"name", "@" + agent.handle}, {"value", agent.id}};
}

}  // namespace

Json config_options(const Directory& directory, const Session& session) {
  const std::string current = session.agent.value_or(no_agent);
  Json options = Json::array();
  if (!session.agent) {
    options.push_back(Json{{"description", "This chat has no agent yet"},
                           {"name", "Pick an agent"},
                           {"value", no_agent}});
  }
  for (const auto& agent : directory.agents()) {
    // A locked chat lists its own agent alone. If the directory no longer has that agent, the list
    // is empty while `currentValue` still names its id.
    if (session.agent_locked && agent.id != current) continue;
    options.push_back(choice(agent));
  }
  return Json::array({Json{{"currentValue", current},
                           {"description", "The Ostrel agent this chat is with"},
                           {"id", "agent"},
                           {"name", "Agent"},
                           {"options", std::move(options)},
                           {"type", "select"}}});
}

std::expected<Json, Failure> set_agent_option(const Directory& directory, Session& session,
                                              const Json& params) {
  const auto found = directory.find_entry(string_member(params, "value").value_or(""));
  const bool is_agent_option = string_member(params, "configId") == "agent";
  if (!found || !found->is_agent || !is_agent_option) {
    return std::unexpected(Failure("the only option is `agent`, set to one of this org's agents"));
  }
  // Picking the same agent again passes even when locked.
  if (session.agent && session.agent_locked && found->id != *session.agent) {
    const auto current = directory.find_entry(*session.agent);
    // Falls back to the stored id when the directory has no entry to take a handle from.
    return std::unexpected(Failure("this chat is with @" +
                                   (current ? current->handle : *session.agent) +
                                   "; open a new chat to talk to @" + found->handle));
  }
  // Reached only after the checks above, so a refused request leaves the session unchanged. The
  // lock is not set here; the first prompt does that.
  session.agent = found->id;
  return Json{{"configOptions", config_options(directory, session)}};
}

}  // namespace ostrel
