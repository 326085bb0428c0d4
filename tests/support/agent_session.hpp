// The program under test, signed in to an in-process local switchboard, driven as an editor
// drives it: requests out, parsed messages in.
#pragma once

#include "child_process.hpp"
#include "sdk/text/json_text.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

class AgentSession {
 public:
  // Starts the program with OSTREL_URL pointing at `sim` and the given token (unless empty),
  // plus `extra` environment and arguments.
  AgentSession(sim::Switchboard& sim, std::map<std::string, std::string> extra_environment = {},
               std::vector<std::string> arguments = {}, std::string token = "demo-token",
               std::optional<std::filesystem::path> working_directory = std::nullopt);

  // Sends a request and returns its id (ids count up from 1).
  std::int64_t request(const std::string& method, Json params = Json::object());
  void notify(const std::string& method, Json params);

  // The next message the program writes; fails the test when none comes in time.
  Json next(std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Messages up to and including the response to `id`; everything before it is kept in `before`.
  Json response_to(std::int64_t id, std::vector<Json>* before = nullptr,
                   std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Nothing is written within `limit`.
  bool silent_for(std::chrono::milliseconds limit) { return !child_.has_line_within(limit); }

  // session/new answered with a result; returns the session id.
  std::string new_session();
  // The error message of a failed response.
  static std::string error_text(const Json& response);

  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
  std::int64_t next_id_ = 1;
};

// Requests the local switchboard logged for a route ("GET /v1/me"); the target's path compared
// without its query.
std::vector<Json> logged(sim::Switchboard& sim, const std::string& method, const std::string& path);
std::vector<std::string> logged_routes(sim::Switchboard& sim);

// session/prompt's params for one text block.
Json text_prompt(const std::string& session, const std::string& text);

}  // namespace ostrel::test
