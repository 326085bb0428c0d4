#include "agent/prompt_turn.hpp"

#include "agent/agent_option.hpp"
#include "agent/json_members.hpp"
#include "agent/path_segment.hpp"
#include "agent/prompt_text.hpp"
#include "agent/task_events.hpp"
#include "agent/waiting_note.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <array>
#include <random>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = asio::steady_timer::clock_type;

std::optional<std::string> opened_task(const Json& answer) {
  const Json* at = &answer;
  for (const char* key : {"body", "opens"}) {
    if (!at->is_object() || !at->contains(key)) return std::nullopt;
    at = &(*at)[key];
  }
  if (!at->is_array() || at->empty()) return std::nullopt;
  const Json& first = (*at)[0];
  if (!first.is_object() || !first.contains("task") || !first["task"].is_string()) return std::nullopt;
  return first["task"].get<std::string>();
}

bool is_cancel_for(const Json& message, const std::string& session_id) {
  return string_member(message, "method") == "session/cancel" &&
         string_member(member_or_null(message, "params"), "sessionId") == session_id;
}

bool belongs_to(const Json& event, const std::string& task_id) {
  if (!event.is_object()) return false;
  const auto task = event.find("task");
  return task != event.end() && task->is_string() && *task == task_id;
}

asio::awaitable<void> sleep_until(Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

enum class Source { Editor, Deadline, Events };

// The first ready source, looking from a random one, so none can starve the others.
std::optional<Source> ready_source(Receiver<Json>& inbound, Receiver<StreamEvent>& events,
                                   const std::optional<Clock::time_point>& deadline) {
  static thread_local std::minstd_rand random{std::random_device{}()};
  static constexpr std::array sources{Source::Editor, Source::Deadline, Source::Events};
  const std::size_t start = random() % sources.size();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Source source = sources[(start + i) % sources.size()];
    switch (source) {
      case Source::Editor:
        if (inbound.ready()) return source;
        break;
      case Source::Deadline:
        if (deadline && Clock::now() >= *deadline) return source;
        break;
      case Source::Events:
        if (events.ready()) return source;
        break;
    }
  }
  return std::nullopt;
}

class Turn {
 public:
  Turn(PromptTurnLinks links, const std::string& session_id, Session& session)
      : links_(links), session_id_(session_id), session_(session) {}

  asio::awaitable<std::expected<std::string, Failure>> run(const Json& prompt) {
    const std::string text = prompt_text(prompt);
    auto& connection = links_.connection;
    if (!session_.agent) {
      co_return std::unexpected(Failure(
          connection.directory->agents().empty()
              ? "this org has no agents yet"
              : "this chat has no agent yet: pick one with the Agent option, then send the prompt again"));
    }
    while (connection.events.try_receive()) {
    }
    ++session_.prompt_count;
    if (!session_.agent_locked) {
      session_.agent_locked = true;
      send(options_update(config_options(*connection.directory, session_)));
    }

    const Json message{{"idempotency_key", session_id_ + "-" + std::to_string(session_.prompt_count)},
                       {"text", text},
                       {"to", Json::array({*session_.agent})}};
    auto posted = co_await connection.client.post_json("/v1/messages", message);
    if (!posted) co_return std::unexpected(Failure::from(posted.error()));
    auto task = opened_task(*posted);
    if (!task) co_return std::unexpected(Failure("the switchboard opened no task for the prompt"));
    task_id_ = std::move(*task);

    co_await check_runner();
    co_return co_await follow_task();
  }

 private:
  void send(Json update) const { links_.link.send_session_update(session_id_, std::move(update)); }

  asio::awaitable<void> check_runner() {
    const auto agent = links_.connection.directory->find_entry(*session_.agent);
    if (!agent) co_return;
    auto runners = co_await links_.connection.client.get_json("/v1/runners");
    if (!runners) co_return;
    if (auto note = waiting_note(*agent, *runners)) {
      waiting_note_shown_ = true;
      send(waiting_opened_update(*note));
    }
  }

  asio::awaitable<std::expected<std::string, Failure>> follow_task() {
    auto& inbound = links_.inbound;
    auto& events = links_.connection.events;
    for (;;) {
      auto source = ready_source(inbound, events, stop_deadline_);
      if (!source) {
        if (stop_deadline_) {
          co_await (inbound.wait_ready() || events.wait_ready() || sleep_until(*stop_deadline_));
        } else {
          co_await (inbound.wait_ready() || events.wait_ready());
        }
        continue;
      }
      switch (*source) {
        case Source::Editor: {
          auto message = inbound.try_receive();
          if (!message) co_return "cancelled";  // input ended: the task is left running
          if (!is_cancel_for(*message, session_id_)) {
            links_.backlog.push_back(std::move(*message));
          } else if (!stop_deadline_) {
            co_await links_.connection.client.post_json("/v1/tasks/" + path_segment(task_id_) + "/stop",
                                                        Json::object());
            stop_deadline_ = Clock::now() + stop_grace;
          }
          break;
        }
        case Source::Deadline:
          co_return "cancelled";
        case Source::Events: {
          auto item = events.try_receive();
          if (!item) co_return std::unexpected(Failure("the switchboard's stream ended"));
          if (auto* refusal = std::get_if<StreamRefusal>(&*item)) {
            co_return std::unexpected(Failure::from(
                SwitchboardError{SwitchboardError::Kind::Refused, 0, std::move(refusal->text)}));
          }
          const Json& event = std::get<Json>(*item);
          if (!belongs_to(event, task_id_)) break;
          if (waiting_note_shown_) {
            waiting_note_shown_ = false;
            send(waiting_closed_update());
          }
          auto outcome = handle_task_event(links_.link, session_id_, task_id_, streamed_, event);
          if (outcome.kind == TaskEventOutcome::Kind::Failed) {
            co_return std::unexpected(Failure(std::move(outcome.failure_text)));
          }
          if (outcome.kind == TaskEventOutcome::Kind::Closed) {
            co_return stop_deadline_ ? "cancelled" : "end_turn";
          }
          break;
        }
      }
    }
  }

  PromptTurnLinks links_;
  const std::string& session_id_;
  Session& session_;
  std::string task_id_;
  std::string streamed_;
  bool waiting_note_shown_ = false;
  std::optional<Clock::time_point> stop_deadline_;
};

}  // namespace

asio::awaitable<std::expected<std::string, Failure>> run_prompt_turn(
    PromptTurnLinks links, const std::string& session_id, Session& session, const Json& prompt) {
  Turn turn(links, session_id, session);
  co_return co_await turn.run(prompt);
}

}  // namespace ostrel
