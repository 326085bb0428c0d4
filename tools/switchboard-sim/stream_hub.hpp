// The open event streams: what each still has to send, the hello and replay a new one starts
// with, and delivery of every new event to all of them. Owned by the server thread, like all
// simulation state, so registering a stream and taking its replay is atomic with respect to
// new events.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tools/switchboard-sim/event_log.hpp"

namespace ostrel::sim {

// WebSocket control frames carry at most 125 bytes; a close frame spends two on its code.
inline constexpr std::size_t max_ping_payload = 125;
inline constexpr std::size_t max_close_reason = 123;

struct Outgoing {
  // mute: the stream stops reading and writing, after sending `payload` as a text message when
  // there is one, or as the reason of a close frame with `close_code` when that is not 0; its
  // connection stays open.
  enum class Kind { text, binary, ping, close, drop, mute };

  explicit Outgoing(FrameText payload, Kind kind = Kind::text, std::uint16_t close_code = 0)
      : kind(kind), payload(std::move(payload)), close_code(close_code) {}

  Kind kind;
  FrameText payload;  // message text, ping payload or close reason; empty for a drop
  std::uint16_t close_code;
  std::chrono::milliseconds delay{0};  // pause before it is sent
};

// How far a stream's frames have got: all taken by its reader, some still on their way, or held
// back by TCP because the reader stopped reading and its buffers are full.
enum class Delivery { done, sending, held_back };

// What one open stream still has to send; its session drains it in order.
struct Outbox {
  std::deque<Outgoing> items;
  bool ending = false;         // a close or drop is queued: nothing more is delivered to it
  bool finished = false;       // the connection is over: the writer stops
  bool muted = false;          // the session has stopped reading and writing
  std::function<void()> wake;  // set by the session, called after every change
  // Set by the session: how far the bytes written to its connection have got.
  std::function<Delivery()> connection_delivery;
  Delivery delivery() const;
  void push(Outgoing item);
  void finish();
};

struct HelloSettings {
  enum class Mode { normal, omit, delay };
  Mode mode = Mode::normal;
  std::chrono::milliseconds delay{0};
};

class StreamHub {
 public:
  // Registers a new stream. Its first items are "hello" (as `hello` says) and then every kept
  // event after `after`, when given.
  std::shared_ptr<Outbox> open(std::optional<std::int64_t> after, const HelloSettings& hello);
  void remove(const Outbox& outbox);

  // Numbers the frame, keeps it for replay and sends it on every stream; gives its seq.
  std::int64_t publish(Json frame);
  // Sends an item that is not kept (raw text, binary, ping, a frame as given).
  void send(const Outgoing& item);
  // Queues a close or drop on every stream and stops delivering to them; gives their number.
  std::size_t end_all(const Outgoing& item);

  std::size_t open_count() const { return open_.size(); }
  // The open streams whose frames have got that far.
  std::size_t delivery_count(Delivery delivery) const;

 private:
  EventLog log_;
  std::vector<std::shared_ptr<Outbox>> open_;
};

}  // namespace ostrel::sim
