// The demo organisation: the signed-in person, the actors of the directory and the runners
// that serve the agents. Actors and runners are kept as the JSON objects the API lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/text/json_text.hpp"

namespace ostrel::sim {

struct Organisation {
  Json person;                // what /v1/me names
  std::vector<Json> actors;   // objects with a string "id", in listing order
  std::vector<Json> runners;  // objects with a string "id", in listing order

  // Ada and Grace; the agents scribe and Quill on the desk runner (here) and pixel on the
  // attic runner (away).
  static Organisation demo();

  // Replaces the object with the same "id" in place, or appends it.
  void upsert_actor(Json actor);
  void upsert_runner(Json runner);

  const Json* find_agent(std::string_view id) const;
  const Json* find_runner(std::string_view id) const;

  // Whether the runner is known and away ("here" is false).
  bool is_away(std::string_view runner_id) const;
  // The id of the agent's runner when that runner is away; nothing when the agent can answer.
  std::optional<std::string> away_runner(const Json& agent) const;
};

}  // namespace ostrel::sim
