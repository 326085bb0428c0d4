/*
 * Starts the program through ChildProcess with a switchboard's address and token in its
 * environment, then exchanges JSON messages with it, one to a line. A request takes the next id,
 * and response_to reads until the answer to that id arrives, so messages read on the way are gone
 * from the pipe and survive only in `before`. A missing or unreadable message is recorded as a
 * gtest failure and comes back as null. The free functions read the switchboard's own log, which
 * shows what the program really sent.
 */
#include "agent_session.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {

AgentSession::AgentSession(sim::Switchboard& sim,
                           std::map<std::string, std::string> extra_environment,
                           std::vector<std::string> arguments, std::string token,
                           std::optional<std::filesystem::path> working_directory)
    : child_([&] {
        ChildOptions options;
        options.arguments = std::move(arguments);
        options.environment = std::move(extra_environment);
        // emplace keeps an entry that is already there, so a test that passes its own OSTREL_URL,
        // say one with another host name, overrides the switchboard's address.
        options.environment.emplace("OSTREL_URL", sim.base_url());
        if (!token.empty()) options.environment.emplace("OSTREL_TOKEN", token);
        options.working_directory = working_directory;
        return options;
      }()) {}

std::int64_t AgentSession::request(const std::string& method, Json params) {
  const std::int64_t id = next_id_++;
  child_.write_line(
      compact_text(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}));
  return id;
}

void AgentSession::notify(const std::string& method, Json params) {
  child_.write_line(compact_text(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}));
}

Json AgentSession::next(std::chrono::milliseconds limit) {
  auto line = child_.read_line(limit);
  if (!line) {
    ADD_FAILURE() << "the program wrote nothing in time";
    return nullptr;
  }
  auto message = parse_json_text(*line);
  EXPECT_TRUE(message) << "not JSON: " << *line;
  // EXPECT_TRUE does not stop the test, so a line that failed to parse still gets here and becomes
  // null.
  return message.value_or(nullptr);
}

Json AgentSession::response_to(std::int64_t id, std::vector<Json>* before,
                               std::chrono::milliseconds limit) {
  // One deadline covers all the messages: with a limit of 15 s, a notification after 10 s leaves 5
  // s for the rest.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no response to request " << id;
      return nullptr;
    }
    Json message = next(left);
    // next has already recorded the failure, so null is passed on without a second one.
    if (message.is_null()) return message;
    // The program's own requests carry ids too, and one may equal ours; only a message without a
    // method is a response.
    if (message.contains("id") && message["id"] == id && !message.contains("method"))
      return message;
    if (before) before->push_back(std::move(message));
  }
}

std::string AgentSession::new_session() {
  const Json response =
      response_to(request("session/new", Json{{"cwd", "/tmp"}, {"mcpServers", Json::array()}}));
  EXPECT_TRUE(response.contains("result")) << response;
  return response.value("/result/sessionId"_json_pointer, std::string());
}

std::string AgentSession::error_text(const Json& response) {
  return response.value("/error/message"_json_pointer, std::string("<no error>"));
}

std::vector<Json> logged(sim::Switchboard& sim, const std::string& method,
                         const std::string& path) {
  std::vector<Json> out;
  const Json log = sim.control("GET", "/_sim/log");
  for (const auto& request : log["requests"]) {
    const std::string target = request["target"];
    // Without a query find gives npos and substr keeps the whole target; "/v1/me?x=1" is compared
    // as "/v1/me".
    if (request["method"] == method && target.substr(0, target.find('?')) == path)
      out.push_back(request);
  }
  return out;
}

std::vector<std::string> logged_routes(sim::Switchboard& sim) {
  std::vector<std::string> out;
  const Json log = sim.control("GET", "/_sim/log");
  for (const auto& request : log["requests"]) {
    const std::string target = request["target"];
    out.push_back(request["method"].get<std::string>() + " " + target.substr(0, target.find('?')));
  }
  return out;
}

Json text_prompt(const std::string& session, const std::string& text) {
  return Json{{"sessionId", session},
              {"prompt", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

}  // namespace ostrel::test
