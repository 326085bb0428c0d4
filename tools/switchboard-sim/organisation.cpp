/*
 * Fills the demo directory and answers lookups in it by scanning the lists for an "id". Agents
 * point to their runner by id only, so whether an agent can answer is worked out afresh from the
 * runner's current "here" at each call. The find methods return pointers into the vectors, which
 * an upsert or a replaced organisation can leave dangling; they are for immediate use.
 */
#include "tools/switchboard-sim/organisation.hpp"

namespace ostrel::sim {
namespace {

// Entries without a string "id" are passed over; of several with the same id the first one wins.
const Json* find_by_id(const std::vector<Json>& objects, std::string_view id) {
  for (const auto& object : objects) {
    const auto found = object.find("id");
    if (found != object.end() && found->is_string() && found->get_ref<const std::string&>() == id) {
      return &object;
    }
  }
  return nullptr;
}

void upsert_by_id(std::vector<Json>& objects, Json object) {
  // Throws when the new object has no "id" or one that is not a string, before the list is
  // changed.
  if (const Json* known = find_by_id(objects, object.at("id").get_ref<const std::string&>())) {
    // The lookup gives a pointer to const, so the slot is reached by its index: a match on the
    // third object is data() + 2, index 2.
    objects[static_cast<std::size_t>(known - objects.data())] = std::move(object);
  } else {
    objects.push_back(std::move(object));
  }
}

Json agent_actor(std::string_view id, std::string_view handle, std::string_view name,
                 std::string_view runner) {
  return {{"id", id}, {"handle", handle}, {"name", name}, {"kind", "agent"}, {"runner", runner}};
}

Json person_actor(std::string_view id, std::string_view handle, std::string_view name) {
  return {{"id", id}, {"handle", handle}, {"name", name}, {"kind", "person"}};
}

}  // namespace

Organisation Organisation::demo() {
  Organisation org;
  org.person = {{"id", "p-ada"}, {"handle", "ada"}, {"name", "Ada Lovelace"}};
  org.actors = {
      person_actor("p-ada", "ada", "Ada Lovelace"),
      person_actor("p-grace", "grace", "Grace Hopper"),
      agent_actor("a-scribe", "scribe", "Scribe", "r-desk"),
      agent_actor("a-pixel", "pixel", "Pixel", "r-attic"),
      agent_actor("a-quill", "Quill", "Quill", "r-desk"),
  };
  // A runner that is here reports the time of each request as its last_seen_at.
  org.runners = {
      {{"id", "r-desk"}, {"name", "desk-runner"}, {"here", true}},
      {{"id", "r-attic"},
       {"name", "attic-runner"},
       {"here", false},
       {"last_seen_at", "2026-12-01T09:30:00Z"}},
  };
  return org;
}

void Organisation::upsert_actor(Json actor) { upsert_by_id(actors, std::move(actor)); }

void Organisation::upsert_runner(Json runner) { upsert_by_id(runners, std::move(runner)); }

const Json* Organisation::find_agent(std::string_view id) const {
  const Json* actor = find_by_id(actors, id);
  // With null as the default, a missing "kind" or one of another type simply compares unequal.
  if (actor == nullptr || actor->value("kind", Json()) != "agent") return nullptr;
  return actor;
}

const Json* Organisation::find_runner(std::string_view id) const { return find_by_id(runners, id); }

bool Organisation::is_away(std::string_view runner_id) const {
  const Json* runner = find_runner(runner_id);
  // Only an explicit false counts as away; an unknown runner, or one without "here", does not.
  return runner != nullptr && runner->value("here", Json()) == false;
}

// In the demo data pixel yields "r-attic", whose "here" is false, while scribe on "r-desk" yields
// nothing.
std::optional<std::string> Organisation::away_runner(const Json& agent) const {
  const auto runner_id = agent.find("runner");
  if (runner_id == agent.end() || !runner_id->is_string()) return std::nullopt;
  if (!is_away(runner_id->get_ref<const std::string&>())) return std::nullopt;
  return runner_id->get<std::string>();
}

}  // namespace ostrel::sim
