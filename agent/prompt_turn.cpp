#include "agent/prompt_turn.hpp"

#include "agent/agent_option.hpp"
#include "agent/path_segment.hpp"
#include "agent/prompt_text.hpp"
#include "agent/task_events.hpp"
#include "agent/turn_machine.hpp"
#include "agent/waiting_note.hpp"
#include "sdk/lib/network_limits.hpp"
#include "sdk/lib/pause.hpp"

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

// Keeps the stream task handing over events for exactly as long as the turn runs.
class OpenGate {
 public:
  explicit OpenGate(HandOverGate& gate) : gate_(gate) { gate_.open(); }
  ~OpenGate() { gate_.close(); }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

 private:
  HandOverGate& gate_;
};

// Performs what the turn machine asks for and feeds it what happens, one value at a time.
class TurnDriver {
 public:
  TurnDriver(PromptTurnLinks links, const std::string& session_id, Session& session)
      : links_(links),
        session_id_(session_id),
        session_(session),
        machine_(batch_, session_id, links.backlog) {}

  asio::awaitable<TurnOutcome> run(const Json& prompt) {
    const std::string text = prompt_text(prompt);
    auto& connection = links_.connection;
    if (!session_.agent) {
      co_return std::unexpected(Failure(connection.directory->agents().empty()
                                            ? "this org has no agents yet"
                                            : "this chat has no agent yet: pick one with the Agent "
                                              "option, then send the prompt again"));
    }
    const OpenGate open_gate(*connection.gate);
    while (take_event()) {
    }
    ++session_.prompt_count;
    const std::string& session_id = session_id_;
    if (!session_.agent_locked) {
      session_.agent_locked = true;
      links_.link.send_session_update(
          session_id, options_update(config_options(*connection.directory, session_)));
    }

    const Json message{
        {"idempotency_key", session_id + "-" + std::to_string(session_.prompt_count)},
        {"text", text},
        {"to", Json::array({*session_.agent})}};
    auto posted = co_await connection.client.post_json("/v1/messages", message);
    TurnAction action = machine_.posted(std::move(posted));
    for (;;) {
      // Whatever the turn wrote goes out before it waits on anything but a ready source.
      if (action.kind != TurnAction::Kind::Wait) flush();
      switch (action.kind) {
        case TurnAction::Kind::Finish:
          co_return std::move(action.outcome);
        case TurnAction::Kind::CheckRunners: {
          auto note = co_await runner_note();
          action = machine_.runners_checked(std::move(note));
          break;
        }
        case TurnAction::Kind::PostStop:
          co_await connection.client.post_json(
              "/v1/tasks/" + path_segment(machine_.task_id()) + "/stop", Json::object());
          stop_deadline_ = Clock::now() + applied_limit(stop_grace);
          action = machine_.stop_posted();
          break;
        case TurnAction::Kind::Wait:
          action = co_await next_input();
          break;
      }
    }
  }

 private:
  std::optional<StreamEvent> take_event() {
    auto event = links_.connection.events.try_receive();
    if (event) links_.connection.gate->taken(event_weight(*event));
    return event;
  }

  asio::awaitable<std::optional<std::string>> runner_note() {
    const auto agent = links_.connection.directory->find_entry(*session_.agent);
    if (!agent) co_return std::nullopt;
    auto runners = co_await links_.connection.client.get_json("/v1/runners");
    if (!runners) co_return std::nullopt;
    co_return waiting_note(*agent, *runners);
  }

  // Waits until a source is ready, then takes exactly one value from it.
  asio::awaitable<TurnAction> next_input() {
    auto& inbound = links_.inbound;
    auto& events = links_.connection.events;
    // A refusal that came before the turn still holds while the stream waits for a new token:
    // no event of the task can come, so the turn gets it as if it arrived now.
    if (!refusal_checked_) {
      refusal_checked_ = true;
      if (auto refusal = links_.connection.gate->standing_refusal()) {
        co_return machine_.stream_item(StreamEvent{StreamRefusal{std::move(*refusal)}});
      }
    }
    for (;;) {
      auto source = ready_source(inbound, events, stop_deadline_);
      if (!source) {
        flush();
        if (stop_deadline_) {
          co_await (inbound.wait_ready() || events.wait_ready() || pause_until(*stop_deadline_));
        } else {
          co_await (inbound.wait_ready() || events.wait_ready());
        }
        continue;
      }
      switch (*source) {
        case Source::Editor:
          co_return machine_.editor_message(inbound.try_receive());
        case Source::Deadline:
          co_return machine_.deadline_passed();
        case Source::Events:
          co_return machine_.stream_item(take_event());
      }
    }
  }

  // The updates of the events handled since the turn last waited, written in one go.
  void flush() {
    if (pending_.empty()) return;
    links_.link.send_lines(pending_);
    pending_.clear();
  }
  void keep(std::string_view lines) {
    pending_.append(lines);
    if (pending_.size() >= max_pending) flush();
  }

  static constexpr std::size_t max_pending = 64 * 1024;

  PromptTurnLinks links_;
  const std::string& session_id_;
  Session& session_;
  std::string pending_;
  EditorLink batch_{[this](std::string_view lines) { keep(lines); }};
  TurnMachine machine_;
  std::optional<Clock::time_point> stop_deadline_;
  bool refusal_checked_ = false;
};

}  // namespace

asio::awaitable<TurnOutcome> run_prompt_turn(PromptTurnLinks links, const std::string& session_id,
                                             Session& session, const Json& prompt) {
  TurnDriver driver(links, session_id, session);
  co_return co_await driver.run(prompt);
}

}  // namespace ostrel
