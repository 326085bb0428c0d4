#include "agent/message_loop.hpp"

#include "agent/failure.hpp"
#include "agent/request_handler.hpp"
#include "sdk/text/json_members.hpp"

namespace ostrel {

boost::asio::awaitable<void> handle_message(AgentState& state, const Json& message) {
  const Json& id = member_or_null(message, "id");
  const Json& method = member_or_null(message, "method");
  if (id.is_null() || !method.is_string()) {
    co_return;  // notifications, responses and stray values get no answer
  }
  const auto& name = method.get_ref<const std::string&>();
  const RequestHandler handler = handler_for(name, state);
  if (!handler) {
    state.link.send_error(id, method_not_offered, name + " is not offered by ostrel-acp");
    co_return;
  }
  // Named, not a conditional inside the co_await: g++ 12 destroys such a temporary twice.
  const Json params = member_or_null(message, "params");
  std::expected<Json, Failure> outcome;
  try {
    outcome = co_await handler(state, params);
  } catch (const std::exception& error) {
    // A library failing in a way nobody planned for ends this request, not the program.
    outcome = std::unexpected(
        Failure(std::string("ostrel-acp could not finish the request: ") + error.what()));
  }
  if (outcome) {
    state.link.send_result(id, *outcome);
  } else {
    state.link.send_error(id, failure_code(name, outcome.error(), state),
                          error_message(outcome.error(), state.token_advice));
  }
}

boost::asio::awaitable<void> run_message_loop(AgentState& state) {
  for (;;) {
    Json message;
    if (!state.backlog.empty()) {
      message = std::move(state.backlog.front());
      state.backlog.pop_front();
    } else {
      auto next = co_await state.inbound.receive();
      if (!next) co_return;
      message = std::move(*next);
    }
    co_await handle_message(state, message);
    // Not before: the first answer (initialize's) does not wait for the settings file.
    read_settings_once(state);
  }
}

}  // namespace ostrel
