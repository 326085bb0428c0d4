#include "agent/request_handler.hpp"

#include "agent/editor/initialize.hpp"
#include "agent/session/agent_option.hpp"
#include "agent/session/sign_in.hpp"
#include "agent/turn/prompt_turn.hpp"
#include "platform/process_id.hpp"
#include "platform/process_text.hpp"
#include "platform/user_places.hpp"
#include "sdk/text/json_members.hpp"

namespace ostrel {
namespace {

namespace asio = boost::asio;

Json initialize(AgentState& state, const Json& params) {
  state.terminal_sign_in = announces_terminal_sign_in(params);
  if (!state.terminal_sign_in) return initialize_result();
  const std::string program = platform::own_program_path().value_or("ostrel-acp");
  return initialize_result(program);
}

// The settings as they are now: a person may have just signed in through the terminal.
void read_settings_again(AgentState& state) {
  state.settings = resolve_settings(state.arguments, platform::environment_variable);
  state.token_advice = token_advice(state.settings);
}

asio::awaitable<std::expected<Json, Failure>> authenticate(AgentState& state, const Json& params) {
  const Json& method = member_or_null(params, "methodId");
  if (!method.is_string() || method.get_ref<const std::string&>() != terminal_sign_in_id) {
    co_return std::unexpected(
        Failure("ostrel-acp offers no sign-in method called " +
                (method.is_string() ? method.get<std::string>() : method.dump())));
  }
  read_settings_again(state);
  if (!state.settings) co_return std::unexpected(state.settings.error());
  auto client = settings_client(*state.settings);
  if (auto person = co_await confirm_person(client); !person) {
    co_return std::unexpected(std::move(person.error()));
  }
  co_return Json::object();
}

asio::awaitable<std::expected<Json, Failure>> new_session(AgentState& state) {
  if (!state.settings && state.terminal_sign_in) read_settings_again(state);
  if (!state.settings) co_return std::unexpected(state.settings.error());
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

}  // namespace

bool is_offered(const std::string& method, const AgentState& state) {
  return method == "initialize" || method == "session/new" ||
         method == "session/set_config_option" || method == "session/prompt" ||
         (method == "authenticate" && state.terminal_sign_in);
}

std::int64_t failure_code(const std::string& method, const Failure& failure,
                          const AgentState& state) {
  if (!state.terminal_sign_in) return request_failed;
  if (method == "authenticate") return authentication_required;
  const bool sign_in_helps = failure.is_missing_setting() || failure.is_refused_token();
  return method == "session/new" && sign_in_helps ? authentication_required : request_failed;
}

asio::awaitable<std::expected<Json, Failure>> handle_request(const std::string& method,
                                                             const Json& params,
                                                             AgentState& state) {
  if (method == "initialize") co_return initialize(state, params);
  if (method == "authenticate") co_return co_await authenticate(state, params);
  if (method == "session/new") co_return co_await new_session(state);
  if (method == "session/set_config_option") co_return co_await set_config_option(state, params);
  co_return co_await prompt(state, params);
}

}  // namespace ostrel
