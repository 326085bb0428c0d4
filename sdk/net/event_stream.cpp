#include "sdk/net/event_stream.hpp"

#include "sdk/net/silence_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <utility>

namespace ostrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A silent peer is noticed by looking at a steady pace whether any bytes came since the last look.
// (The WebSocket's own idle timeout re-arms a timer at every read: a system call and a cancelled
// wait per message.)
struct EventStream::State : std::enable_shared_from_this<State> {
  WebSocket ws;
  std::deque<StreamMessage> ready;  // control frames seen during the read in progress
  bool finished = false;
  asio::steady_timer idle_watch;
  std::chrono::steady_clock::duration look_every;
  SilenceWatch silence;
  bool heard = false;

  State(WebSocket opened, std::chrono::milliseconds idle_limit)
      : ws(std::move(opened)),
        idle_watch(ws.get_executor()),
        look_every(idle_limit / SilenceWatch::looks_per_limit) {
    // Lives on the heap, so the callback's `this` stays valid when the EventStream moves.
    ws.control_callback([this](websocket::frame_type kind, std::string_view payload) {
      heard = true;
      switch (kind) {
        case websocket::frame_type::ping:
          ready.push_back({StreamMessage::Type::Ping, std::string(payload)});
          break;
        case websocket::frame_type::pong:
          ready.push_back({StreamMessage::Type::Pong, std::string(payload)});
          break;
        case websocket::frame_type::close:
          ready.push_back({StreamMessage::Type::Close, std::string(payload), ws.reason().code});
          break;
      }
    });
  }

  void look_again() {
    idle_watch.expires_after(look_every);
    idle_watch.async_wait([watched = weak_from_this()](boost::system::error_code error) {
      const auto state = watched.lock();
      if (!error && state) state->look();
    });
  }

  void look() {
    if (finished) return;
    switch (silence.look(std::exchange(heard, false))) {
      case SilenceWatch::Action::None:
        break;
      case SilenceWatch::Action::Ping:
        ws.async_ping({}, [](boost::system::error_code) {});
        break;
      case SilenceWatch::Action::Leave:
        // The read in progress ends, and with it the stream.
        ws.next_layer().tcp().close();
        return;
    }
    look_again();
  }

  asio::awaitable<void> read_into_ready() {
    // Read straight into the message's own text: no second copy of it, and no buffer kept at the
    // size of the largest message (a closing message holds the whole answer). Read in parts, so
    // that a long message arriving slowly counts as heard.
    std::string payload;
    auto buffer = asio::dynamic_buffer(payload);
    do {
      auto [error, size] =
          co_await ws.async_read_some(buffer, 0, asio::as_tuple(asio::use_awaitable));
      heard = true;
      if (error) {
        finished = true;
        idle_watch.cancel();
        // On `closed` the close frame is already queued by the callback.
        if (error != websocket::error::closed) ready.push_back({StreamMessage::Type::Ended, {}});
        co_return;
      }
    } while (!ws.is_message_done());
    const auto type = ws.got_text() ? StreamMessage::Type::Text : StreamMessage::Type::Binary;
    ready.push_back({type, std::move(payload)});
  }
};

EventStream::EventStream(WebSocket socket, std::chrono::milliseconds idle_limit)
    : state_(std::make_shared<State>(std::move(socket), idle_limit)) {
  state_->look_again();
}
EventStream::EventStream(EventStream&&) noexcept = default;
EventStream& EventStream::operator=(EventStream&&) noexcept = default;
EventStream::~EventStream() = default;

asio::awaitable<StreamMessage> EventStream::read() {
  if (!state_) co_return StreamMessage{StreamMessage::Type::Ended, {}};
  State& state = *state_;
  if (state.ready.empty() && !state.finished) {
    co_await state.read_into_ready();
  }
  if (state.ready.empty()) co_return StreamMessage{StreamMessage::Type::Ended, {}};
  StreamMessage next = std::move(state.ready.front());
  state.ready.pop_front();
  co_return next;
}

void EventStream::drop() {
  if (!state_) return;
  state_->idle_watch.cancel();
  state_->ws.next_layer().tcp().close();
}

}  // namespace ostrel
