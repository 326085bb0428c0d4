#include "agent/turn/prompt_turn.hpp"

#include "agent/turn/prompt_text.hpp"
#include "sdk/net/network_limits.hpp"
#include "sdk/net/pause.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <random>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = asio::steady_timer::clock_type;
using Kind = TurnAction::Kind;

enum class Source { Editor, Deadline, Events };

// The first ready source, looking from a random one, so none can starve the others.
std::optional<Source> ready_source(Receiver<Json>& inbound, Receiver<HandedEvent>& events,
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

// Performs what the turn machine asks for and reports how it went; decides nothing itself.
class TurnDriver {
 public:
  TurnDriver(PromptTurnLinks links, const std::string& session_id, Session& session)
      : links_(links), machine_(session_id, session, *links.connection.directory, links.backlog) {}

  asio::awaitable<TurnOutcome> run(const Json& prompt) {
    auto& client = links_.connection.client;
    TurnAction action = machine_.start(prompt_text(prompt));
    for (;;) {
      switch (action.kind) {
        case Kind::OpenHandOver:
          open_gate_.emplace(*links_.connection.gate);
          while (take_event()) {
          }
          action = machine_.hand_over_opened();
          break;
        case Kind::Write:
          links_.link.send_lines(machine_.outbox());
          action = machine_.written();
          break;
        case Kind::PostPrompt:
          action = machine_.posted(co_await client.post_message(action.message));
          break;
        case Kind::CheckRunners:
          action = machine_.runners_fetched(co_await client.runners());
          break;
        case Kind::CheckRefusal:
          action = machine_.refusal_checked(links_.connection.gate->standing_refusal());
          break;
        case Kind::PostStop:
          co_await client.stop_task(action.task);
          stop_deadline_ = Clock::now() + applied_limit(action.grace);
          action = machine_.stop_posted();
          break;
        case Kind::Next:
          // Most events arrive while the turn is busy: no coroutine is started for them.
          if (auto ready = take_ready_input()) {
            action = std::move(*ready);
          } else {
            action = machine_.idle();
          }
          break;
        case Kind::Wait:
          action = co_await wait_for_input();
          break;
        case Kind::Finish:
          co_return std::move(action.outcome);
      }
    }
  }

 private:
  std::optional<StreamEvent> take_event() {
    auto handed = links_.connection.events.try_receive();
    if (!handed) return std::nullopt;
    links_.connection.gate->taken(handed->weight);
    return std::move(handed->event);
  }

  // Feeds the machine a ready source's value, exactly one, or nothing when none is ready.
  std::optional<TurnAction> take_ready_input() {
    auto& inbound = links_.inbound;
    const auto source = ready_source(inbound, links_.connection.events, stop_deadline_);
    if (!source) return std::nullopt;
    switch (*source) {
      case Source::Editor:
        return machine_.editor_message(inbound.try_receive());
      case Source::Deadline:
        return machine_.deadline_passed();
      case Source::Events:
        return machine_.stream_item(take_event());
    }
    return std::nullopt;
  }

  // Waits for a source to be ready (the machine asked only once none was), then feeds it.
  asio::awaitable<TurnAction> wait_for_input() {
    auto& inbound = links_.inbound;
    auto& events = links_.connection.events;
    for (;;) {
      // Each wait returns at once when its source is ready: no look is taken before it.
      if (stop_deadline_) {
        co_await (inbound.wait_ready_with(events) || pause_until(*stop_deadline_));
      } else {
        co_await inbound.wait_ready_with(events);
      }
      if (auto action = take_ready_input()) co_return std::move(*action);
    }
  }

  PromptTurnLinks links_;
  TurnMachine machine_;
  std::optional<OpenGate> open_gate_;
  std::optional<Clock::time_point> stop_deadline_;
};

}  // namespace

asio::awaitable<TurnOutcome> run_prompt_turn(PromptTurnLinks links, const std::string& session_id,
                                             Session& session, const Json& prompt) {
  TurnDriver driver(links, session_id, session);
  co_return co_await driver.run(prompt);
}

}  // namespace ostrel
