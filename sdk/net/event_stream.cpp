#include "sdk/net/event_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/buffer.hpp>

#include <deque>

namespace ostrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct EventStream::State {
  WebSocket ws;
  std::deque<StreamMessage> ready;  // control frames seen during the read in progress
  bool finished = false;

  explicit State(WebSocket opened) : ws(std::move(opened)) {
    // Lives on the heap, so the callback's `this` stays valid when the EventStream moves.
    ws.control_callback([this](websocket::frame_type kind, std::string_view payload) {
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

  asio::awaitable<void> read_into_ready() {
    // Read straight into the message's own text: no second copy of it, and no buffer kept at the
    // size of the largest message (a closing message holds the whole answer).
    std::string payload;
    auto buffer = asio::dynamic_buffer(payload);
    auto [error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) {
      finished = true;
      // On `closed` the close frame is already queued by the callback.
      if (error != websocket::error::closed) ready.push_back({StreamMessage::Type::Ended, {}});
      co_return;
    }
    const auto type = ws.got_text() ? StreamMessage::Type::Text : StreamMessage::Type::Binary;
    ready.push_back({type, std::move(payload)});
  }
};

EventStream::EventStream(WebSocket socket) : state_(std::make_unique<State>(std::move(socket))) {}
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
  state_->ws.next_layer().tcp().close();
}

}  // namespace ostrel
