/*
 * Answers the editor's requests by method name, with handlers that share one AgentState.
 * `initialize` records whether the editor can run a sign-in in a terminal, which decides both
 * whether `authenticate` is offered and which error code a failure gets. The first successful
 * `session/new` opens the connection, later ones reuse it, and the option and prompt handlers fail
 * until it exists.
 */
#include "agent/request_handler.hpp"

#include "agent/editor/initialize.hpp"
#include "agent/session/agent_option.hpp"
#include "agent/session/sign_in.hpp"
#include "agent/turn/prompt_turn.hpp"
#include "platform/process_id.hpp"
#include "platform/process_text.hpp"
#include "platform/user_places.hpp"
#include "sdk/text/json_members.hpp"

#include <algorithm>
#include <array>

namespace ostrel {
namespace {

namespace asio = boost::asio;

asio::awaitable<std::expected<Json, Failure>> initialize(AgentState& state, const Json& params) {
  state.terminal_sign_in = announces_terminal_sign_in(params);
  if (!state.terminal_sign_in) co_return initialize_result();
  const std::string program = platform::own_program_path().value_or("ostrel-acp");
  co_return initialize_result(program);
}

// The settings as they are now: a person may have just signed in through the terminal.
void read_settings_again(AgentState& state) {
  state.settings = resolve_settings(state.arguments, platform::environment_variable);
  state.token_advice = token_advice(state.settings);
  state.settings_read = true;
}

// Checks the freshly read settings with a client of its own and leaves `state.connection` alone;
// when there is none yet, the next `session/new` opens it. Success is an empty object.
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

// Creates a chat, signing in first if no earlier call has. A failed sign-in leaves
// `state.connection` empty, so the next call tries again.
asio::awaitable<std::expected<Json, Failure>> new_session(AgentState& state, const Json&) {
  if (!state.settings_read) {
    read_settings_once(state);
  } else if (!state.settings && state.terminal_sign_in) {
    read_settings_again(state);
  }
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
    // The directory's id is stored, not the text from the settings, because `config_options`
    // compares ids. Locking it at once keeps the chat with the configured agent.
    session.agent = entry->id;
    session.agent_locked = true;
  }
  // Nothing here removes a session, so the table's size plus one is a fresh number: with two chats
  // open, the third gets 3.
  std::string id =
      session_id(platform::process_id(), state.start_millis, state.sessions.size() + 1);
  Json options = config_options(directory, session);
  // The id is copied into the table here; only the reply below may move it away.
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
  // `params` is const, and indexing a const JSON object requires the key to exist, hence the check
  // first. The copy stays alive in this coroutine for the whole turn.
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
  // Offered only once the editor has said it can run the sign-in in a terminal.
  bool needs_terminal_sign_in = false;
};

constexpr std::array offered_methods{
    OfferedMethod{"initialize", initialize},
    OfferedMethod{"session/new", new_session},
    OfferedMethod{"session/set_config_option", set_config_option},
    OfferedMethod{"session/prompt", prompt},
    OfferedMethod{"authenticate", authenticate, true},
};

}  // namespace

// A failed read counts as done too, so this never retries. The sign-in is prepared only when there
// are settings to prepare it with.
void read_settings_once(AgentState& state) {
  if (state.settings_read) return;
  read_settings_again(state);
  if (state.settings) prepare_sign_in(*state.settings, *state.stream_loop);
}

// The answer depends on the state: `authenticate` gives a null handler until `initialize` has
// recorded the terminal sign-in.
RequestHandler handler_for(std::string_view method, const AgentState& state) {
  const auto offered = std::ranges::find(offered_methods, method, &OfferedMethod::name);
  if (offered == offered_methods.end()) return nullptr;
  if (offered->needs_terminal_sign_in && !state.terminal_sign_in) return nullptr;
  return offered->handler;
}

// With terminal sign-in, a missing token in `session/new` gives -32000, while a refused token in
// `session/prompt` gives -32603. Without it, each failure gives -32603.
std::int64_t failure_code(std::string_view method, const Failure& failure,
                          const AgentState& state) {
  if (!state.terminal_sign_in) return request_failed;
  if (method == "authenticate") return authentication_required;
  const bool sign_in_helps = failure.is_missing_setting() || failure.is_refused_token();
  return method == "session/new" && sign_in_helps ? authentication_required : request_failed;
}

}  // namespace ostrel
