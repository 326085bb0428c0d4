#include "sdk/net/event_stream.hpp"

#include "sdk/net/network_limits.hpp"
#include "sdk/net/silence_watch.hpp"
#include "sdk/text/json_outline.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <optional>
#include <utility>

namespace ostrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// What one read takes at most. Beast would otherwise size a read of a message's last frame by
// what that frame announces, however much that is.
constexpr std::size_t read_part = 64 * 1024;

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
  MessageLimits limits{stream_message_limit, stream_message_read_past_limit};

  State(WebSocket opened, std::chrono::milliseconds idle_limit)
      : ws(std::move(opened)),
        idle_watch(ws.get_executor()),
        look_every(idle_limit / SilenceWatch::looks_per_limit) {
    // The limits are ours (read_into_ready): the library's own would fail the connection on a
    // long message, and the same message would come again after every reconnection.
    ws.read_message_max(0);
    // Once the closing frame is out, nothing more is wanted from the connection: a close frame
    // or a broken message ends the stream as it arrives, even when the switchboard (or something
    // in its place) keeps the connection open.
    ws.next_layer().leave_at_closing();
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
          // Acted on now. The answering close frame is written before this runs; should it be
          // held up, the connection is left all the same.
          asio::post(ws.get_executor(), [watched = weak_from_this()] {
            if (const auto state = watched.lock()) state->ws.next_layer().tcp().close();
          });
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
    // A message over the kept limit is read past: its outline is all that is kept of it.
    std::optional<JsonOutline> outline;
    std::uint64_t read_past = 0;
    std::string part;
    do {
      boost::system::error_code error;
      if (!outline) {
        auto [failure, size] =
            co_await ws.async_read_some(buffer, read_part, asio::as_tuple(asio::use_awaitable));
        error = failure;
      } else {
        part.resize(read_part);
        auto [failure, size] =
            co_await ws.async_read_some(asio::buffer(part), asio::as_tuple(asio::use_awaitable));
        error = failure;
        part.resize(size);
        outline->feed(part);
        read_past += size;
      }
      heard = true;
      if (error) {
        finished = true;
        idle_watch.cancel();
        // On `closed` the close frame is already queued by the callback.
        if (error != websocket::error::closed) ready.push_back({StreamMessage::Type::Ended, {}});
        co_return;
      }
      if (!outline && payload.size() > limits.kept) {
        outline.emplace();
        outline->feed(payload);
        read_past = payload.size();
        std::string().swap(payload);
      }
      if (outline && read_past > limits.read_past) {
        // No switchboard's message: what was read of it, then the connection is left.
        finished = true;
        idle_watch.cancel();
        ready.push_back({StreamMessage::Type::TooLarge, outline->so_far()});
        ready.push_back({StreamMessage::Type::Ended, {}});
        ws.next_layer().tcp().close();
        co_return;
      }
    } while (!ws.is_message_done());
    if (outline) {
      ready.push_back({StreamMessage::Type::TooLarge, outline->finish().value_or("")});
      co_return;
    }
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

void EventStream::set_message_limits(MessageLimits limits) {
  if (state_) state_->limits = limits;
}

void EventStream::drop() {
  if (!state_) return;
  state_->idle_watch.cancel();
  state_->ws.next_layer().tcp().close();
}

}  // namespace ostrel
