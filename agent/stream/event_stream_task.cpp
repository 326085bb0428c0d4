#include "agent/stream/event_stream_task.hpp"

#include "agent/stream/stream_cycle.hpp"
#include "agent/stream/stream_frames.hpp"
#include "sdk/net/pause.hpp"
#include "sdk/text/redact_token.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

enum class ReadEnd { Dropped, Refused, ReceiverGone };

// False when nobody receives events any more. While no turn runs the event is dropped: the
// next turn would drop it anyway.
bool hand_over(StreamTaskLinks& links, StreamEvent event) {
  if (!links.events.receiver_alive()) return false;
  if (!links.gate->is_open()) return true;
  const std::size_t weight = event_weight(event);
  links.gate->handed(weight);
  return links.events.send({std::move(event), weight});
}

// Reads one open stream until it ends; a 4001 close stores its reason in `refusal`.
asio::awaitable<ReadEnd> read_stream(EventStream& stream, StreamTaskLinks& links, Wakeup& room,
                                     const std::string& used_token,
                                     std::optional<std::int64_t>& resume_point,
                                     std::optional<std::string>& refusal) {
  HandOverGate& gate = *links.gate;
  for (;;) {
    // While the turn is behind, the socket is left unread: TCP then holds the switchboard back.
    while (gate.needs_room()) {
      const bool woken = co_await room.wait();
      if (!woken) co_return ReadEnd::Dropped;
    }
    StreamMessage message = co_await stream.read();
    if (message.type == StreamMessage::Type::Close && message.close_code == 4001) {
      refusal = redact_token(std::move(message.payload), used_token);
      co_return ReadEnd::Refused;
    }
    const auto text = message_text(message);
    if (!text) co_return ReadEnd::Dropped;
    auto frame = decode_frame(*text, used_token);
    if (!frame) continue;
    if (message.type == StreamMessage::Type::TooLarge) mark_too_large(*frame);
    move_resume_point(*frame, resume_point);
    switch (frame->action) {
      case DecodedFrame::Action::Hello:
        // Reported once: only sign-in waits for it.
        links.connected.send(true);
        links.connected.close();
        break;
      case DecodedFrame::Action::ActorChanged:
        if (frame->entry) links.directory->upsert_entry(std::move(*frame->entry));
        break;
      case DecodedFrame::Action::Forward:
        if (!hand_over(links, std::move(frame->event))) co_return ReadEnd::ReceiverGone;
        break;
      case DecodedFrame::Action::Skip:
        break;
    }
  }
}

// Ends once nobody receives the events any more, dropping the stream so that its read ends too.
asio::awaitable<ReadEnd> watch_receiver(EventStream& stream, StreamTaskLinks& links) {
  const bool gone = co_await links.events.wait_receiver_gone();
  if (!gone) co_return ReadEnd::Dropped;
  stream.drop();
  co_return ReadEnd::ReceiverGone;
}

asio::awaitable<ReadEnd> follow_stream(EventStream& stream, StreamTaskLinks& links, Wakeup& room,
                                       const std::string& used_token,
                                       std::optional<std::int64_t>& resume_point,
                                       std::optional<std::string>& refusal) {
  auto ended = co_await (read_stream(stream, links, room, used_token, resume_point, refusal) ||
                         watch_receiver(stream, links));
  co_return std::visit([](ReadEnd end) { return end; }, ended);
}

asio::awaitable<void> run_event_stream(StreamTaskLinks links) {
  // Owned here: it belongs to this task's loop, which may end before the gate does.
  const auto room = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  links.gate->set_room_wakeup(room);
  std::optional<std::int64_t> resume_point;
  StreamCycle cycle(links.client.can_reload_token());
  std::string used_token;
  StreamStep step;  // starts with Open
  for (;;) {
    switch (step.kind) {
      case StreamStep::Kind::Open: {
        used_token = links.client.current_token();
        std::optional<std::string> refusal;
        auto opened = co_await links.client.open_stream(resume_point);
        if (opened) {
          const ReadEnd end =
              co_await follow_stream(*opened, links, *room, used_token, resume_point, refusal);
          if (end == ReadEnd::ReceiverGone) co_return;
        } else if (opened.error().kind == SwitchboardError::Kind::Refused) {
          refusal = std::move(opened.error().detail);
        }
        step = cycle.connection_ended(std::move(refusal), links.events.receiver_alive());
        break;
      }
      case StreamStep::Kind::Pause:
        co_await pause_for(1s);
        step = cycle.paused(links.events.receiver_alive());
        break;
      case StreamStep::Kind::Refresh: {
        const bool new_token = links.client.refresh_token(used_token);
        if (new_token) links.gate->accepted();
        step = cycle.refreshed(new_token);
        break;
      }
      case StreamStep::Kind::SendRefusal:
        // The task will wait for a new token in the file: until there is one, every turn that
        // starts would wait in vain. Standing before the hand-over, so no turn slips between.
        if (links.client.can_reload_token()) links.gate->refused(step.refusal);
        step = cycle.refusal_sent(hand_over(links, StreamRefusal{std::move(step.refusal)}));
        break;
      case StreamStep::Kind::End:
        co_return;
    }
  }
}

}  // namespace

void start_event_stream_task(const asio::any_io_executor& loop, StreamTaskLinks links) {
  // An unexpected failure ends the task like any other end: its channels close with it, which
  // sign-in and the prompt turn already handle.
  asio::co_spawn(loop, run_event_stream(std::move(links)), [](const std::exception_ptr&) {});
}

}  // namespace ostrel
