#include "tools/switchboard-sim/stream_session.hpp"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>

#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {
namespace {

using namespace asio::experimental::awaitable_operators;

// Bounds the closing handshake, so a client that never answers a close frame is let go.
constexpr auto close_handshake_limit = std::chrono::seconds(5);

// From the connection's send queue: bytes waiting to be sent with none in flight mean that the
// reader closed its TCP window (it stopped reading and its buffers are full).
Delivery connection_delivery(tcp::socket& socket) {
  int queued = 0;  // sent but not acknowledged, or not sent yet
  int unsent = 0;
  if (ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0 ||
      ioctl(socket.native_handle(), SIOCOUTQNSD, &unsent) != 0) {
    return Delivery::sending;
  }
  if (unsent > 0 && unsent == queued) return Delivery::held_back;
  return queued > 0 ? Delivery::sending : Delivery::done;
}

// Keeps the stream among the open ones for as long as its session runs.
class Registration {
 public:
  Registration(StreamHub& hub, std::shared_ptr<Outbox> outbox)
      : hub_(hub), outbox_(std::move(outbox)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    outbox_->wake = nullptr;
    outbox_->connection_delivery = nullptr;
    hub_.remove(*outbox_);
  }
  Outbox& outbox() { return *outbox_; }

 private:
  StreamHub& hub_;
  std::shared_ptr<Outbox> outbox_;
};

// The client writes nothing we use; reading serves the control frames and notices its going.
asio::awaitable<void> read_until_closed(ServerWebSocket& ws, Outbox& outbox) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, size] = co_await ws.async_read(buffer, as_result);
    if (error && outbox.muted) co_return;  // the writer keeps the connection open
    if (error) break;
    buffer.consume(size);
  }
  outbox.finish();
  ws.next_layer().tcp().close();
}

asio::awaitable<beast::error_code> send(ServerWebSocket& ws, const Outgoing& item) {
  const std::string& payload = *item.payload;
  switch (item.kind) {
    case Outgoing::Kind::text:
    case Outgoing::Kind::binary: {
      ws.text(item.kind == Outgoing::Kind::text);
      auto [error, size] = co_await ws.async_write(asio::buffer(payload), as_result);
      co_return error;
    }
    case Outgoing::Kind::ping: {
      auto [error] =
          co_await ws.async_ping(websocket::ping_data(payload.data(), payload.size()), as_result);
      co_return error;
    }
    case Outgoing::Kind::close: {
      websocket::close_reason reason(item.close_code);
      reason.reason.assign(payload.data(), payload.size());
      auto [error] = co_await ws.async_close(reason, as_result);
      co_return error;
    }
    case Outgoing::Kind::drop:
    case Outgoing::Kind::mute:
      break;
  }
  co_return beast::error_code();
}

// A close frame as the server writes it (unmasked), for sending past the WebSocket's own state.
std::string raw_close_frame(std::uint16_t code, const std::string& reason) {
  std::string frame = {'\x88', static_cast<char>(2 + reason.size()), static_cast<char>(code >> 8),
                       static_cast<char>(code & 0xff)};
  return frame + reason;
}

// Sends the mute's last words (a text message, or a close frame that the session then neither
// waits for an answer to nor follows by closing), stops the read in progress and then holds the
// connection open, answering nothing, until the session is over.
asio::awaitable<void> mute(ServerWebSocket& ws, Outbox& outbox, asio::steady_timer& wake,
                           const Outgoing& item) {
  const std::string& last = *item.payload;
  if (item.close_code == 0 && !last.empty()) {
    ws.text(true);
    co_await ws.async_write(asio::buffer(last), as_result);
  }
  outbox.muted = true;
  ws.next_layer().tcp().cancel();
  if (item.close_code != 0) {
    const std::string frame = raw_close_frame(item.close_code, last);
    co_await asio::async_write(ws.next_layer(), asio::buffer(frame), as_result);
  }
  while (!outbox.finished) {
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(as_result);
  }
}

asio::awaitable<void> write_outbox(ServerWebSocket& ws, Outbox& outbox, asio::steady_timer& wake) {
  while (!outbox.finished) {
    if (outbox.items.empty()) {
      wake.expires_at(asio::steady_timer::time_point::max());
      co_await wake.async_wait(as_result);
      continue;
    }
    const Outgoing item = std::move(outbox.items.front());
    outbox.items.pop_front();
    const auto due = std::chrono::steady_clock::now() + item.delay;
    while (!outbox.finished && std::chrono::steady_clock::now() < due) {
      wake.expires_at(due);
      co_await wake.async_wait(as_result);
    }
    // A drop ends the connection below without a close frame.
    if (outbox.finished || item.kind == Outgoing::Kind::drop) break;
    if (item.kind == Outgoing::Kind::mute) {
      co_await mute(ws, outbox, wake, item);
      break;
    }
    const auto error = co_await send(ws, item);
    if (error || item.kind == Outgoing::Kind::close) break;
  }
  ws.next_layer().tcp().close();
}

asio::awaitable<void> run_session(Simulation& sim, ServerWebSocket& ws,
                                  const UpgradeRequest& upgrade, StreamStart start) {
  asio::steady_timer wake(co_await asio::this_coro::executor);
  // Registered before the handshake: events from now on are queued, none is lost.
  Registration registration(sim.streams, sim.streams.open(start.after, sim.hello));
  Outbox& outbox = registration.outbox();
  ws.set_option(websocket::stream_base::timeout{
      .handshake_timeout = close_handshake_limit,
      .idle_timeout = websocket::stream_base::none(),
      .keep_alive_pings = false,
  });
  auto [error] = co_await ws.async_accept(upgrade, as_result);
  if (error) co_return;
  outbox.wake = [&wake] { wake.cancel(); };
  outbox.connection_delivery = [&ws] {
    return connection_delivery(ws.next_layer().tcp().socket());
  };
  co_await (read_until_closed(ws, outbox) && write_outbox(ws, outbox, wake));
}

}  // namespace

asio::awaitable<void> run_stream_session(Simulation& sim, ServerWebSocket& ws,
                                         const UpgradeRequest& upgrade, StreamStart start) {
  return run_session(sim, ws, upgrade, start);
}

}  // namespace ostrel::sim
