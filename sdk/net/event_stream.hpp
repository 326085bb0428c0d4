// An open event stream: the WebSocket to the switchboard, over whatever carries it.
// Owned by one reader (the stream task); not for concurrent use.
#pragma once

#include "sdk/net/byte_stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

struct StreamMessage {
  enum class Type { Text, Binary, Ping, Pong, Close, Ended };  // Ended: stream ended or read failed
  Type type;
  std::string payload;  // text/binary/ping/pong payload; for Close the reason
  std::uint16_t close_code = 0;
};

using WebSocket = boost::beast::websocket::stream<ByteStream>;

class EventStream {
 public:
  // Takes a socket whose opening handshake is done. A peer from which nothing arrives is pinged,
  // and left once nothing arrived for `idle_limit` (at most; at least three quarters of it).
  EventStream(WebSocket socket, std::chrono::milliseconds idle_limit);
  EventStream(EventStream&&) noexcept;
  EventStream& operator=(EventStream&&) noexcept;
  ~EventStream();

  // Next message in arrival order. Control frames (ping, pong, close) that arrive while a
  // data message is awaited come out as messages too, before that data message. After Close
  // or Ended, every further read gives Ended.
  boost::asio::awaitable<StreamMessage> read();

  // Drops the connection at once, without a closing handshake: a read in progress ends with
  // Ended. Call it on the reader's executor.
  void drop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
