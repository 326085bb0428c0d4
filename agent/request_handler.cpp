#include "agent/request_handler.hpp"

#include "agent/editor/initialize.hpp"
#include "agent/session/agent_option.hpp"
#include "agent/session/sign_in.hpp"
#include "agent/turn/prompt_turn.hpp"
#include "platform/process_id.hpp"

#include <algorithm>
#include <array>

namespace ostrel {
namespace {

namespace asio = boost::asio;

asio::awaitable<std::expected<Json, Failure>> initialize(AgentState&, const Json&) {
  co_return initialize_result();
}

asio::awaitable<std::expected<Json, Failure>> new_session(AgentState& state, const Json&) {
  if (!state.settings) co_return std::unexpected(Failure(state.settings.error().message()));
  const Settings& settings = *state.settings;
  if (!state.connection) {
    auto connection = co_await sign_in(settings, *state.stream_loop);
    if (!connection) co_return std::unexpected(std::move(connection.error()));
    state.connection = std::move(*connection);
  }
  const Directory& directory = *state.connection->directory;

  Session session;
  if (settings.agent) {
    const auto entry = directory.find_entry(*settings.agent);
    if (!entry || !entry->is_agent) {
      co_return std::unexpected(Failure("no agent here is called " + *settings.agent));
    }
    session.agent = entry->id;
    session.agent_locked = true;
  }
  std::string id =
      session_id(platform::process_id(), state.start_millis, state.sessions.size() + 1);
  Json options = config_options(directory, session);
  state.sessions.emplace(id, session);
  co_return Json{{"configOptions", std::move(options)}, {"sessionId", std::move(id)}};
}

asio::awaitable<std::expected<Json, Failure>> set_config_option(AgentState& state,
                                                                const Json& params) {
  auto found = lookup_session(state.connection, state.sessions, params);
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return set_agent_option(*state.connection->directory, found->session, params);
}

asio::awaitable<std::expected<Json, Failure>> prompt(AgentState& state, const Json& params) {
  auto found = lookup_session(state.connection, state.sessions, params);
  if (!found) co_return std::unexpected(std::move(found.error()));
  const Json prompt_value =
      params.is_object() && params.contains("prompt") ? params["prompt"] : Json();
  auto outcome = co_await run_prompt_turn(
      PromptTurnLinks{*state.connection, state.inbound, state.backlog, state.link}, found->id,
      found->session, prompt_value);
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return Json{{"stopReason", *outcome}};
}

struct OfferedMethod {
  std::string_view name;
  RequestHandler handler;
};

constexpr std::array offered_methods{
    OfferedMethod{"initialize", initialize},
    OfferedMethod{"session/new", new_session},
    OfferedMethod{"session/set_config_option", set_config_option},
    OfferedMethod{"session/prompt", prompt},
};

}  // namespace

RequestHandler handler_for(std::string_view method) {
  const auto offered = std::ranges::find(offered_methods, method, &OfferedMethod::name);
  return offered == offered_methods.end() ? nullptr : offered->handler;
}

}  // namespace ostrel
