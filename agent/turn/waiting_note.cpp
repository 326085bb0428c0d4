/*
 * Builds the note for an agent whose runner is listed and reported as not here; a runner that is
 * not in the list gives no note.
 */
#include "agent/turn/waiting_note.hpp"

#include <algorithm>

namespace ostrel {

std::optional<std::string> waiting_note(const DirectoryEntry& agent,
                                        const std::vector<Runner>& runners) {
  const auto runner = std::ranges::find(runners, agent.runner, &Runner::id);
  // The end check must come first, since the end iterator cannot be dereferenced.
  const bool away = runner != runners.end() && runner->here == false;  // not when unsaid
  if (!away) return std::nullopt;
  const std::string status = runner->last_seen_at ? "last connected at " + *runner->last_seen_at
                                                  : std::string("which has never connected");
  return "Waiting for @" + agent.handle + "'s runner `" + runner->name.value_or("") + "`, " +
         status + ". Your message is kept, and answered when the runner returns.";
}

}  // namespace ostrel
