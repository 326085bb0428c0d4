// An open event stream: the WebSocket to the switchboard, over whatever carries it.
// Owned by one reader (the stream task); not for concurrent use.
#pragma once

#include "sdk/net/byte_stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

struct StreamMessage {
  enum class Type {
    Text,
    Binary,
    Ping,
    Pong,
    Close,
    TooLarge,  // a text or binary message over stream_message_limit, read past: its outline
    Ended,     // the stream ended or a read failed
  };
  Type type;
  // Text, binary, ping and pong: the payload; Close: the reason; TooLarge: the JsonOutline of the
  // payload, or nothing when that was not one JSON object.
  std::string payload;
  std::uint16_t close_code = 0;
};

using WebSocket = boost::beast::websocket::stream<ByteStream>;

// How much of a message the stream keeps (network_limits.hpp has the program's own), and how
// far it reads past one it does not keep before it leaves the connection.
struct MessageLimits {
  std::size_t kept;
  std::uint64_t read_past;
};

class EventStream {
 public:
  // Takes a socket whose opening handshake is done. A peer from which nothing arrives is pinged,
  // and left once nothing arrived for `idle_limit` (at most; at least three quarters of it).
  // A close frame, or a message that breaks the protocol, ends the stream as it arrives: the
  // connection is left once the closing frame is out, without waiting for the peer to end it.
  EventStream(WebSocket socket, std::chrono::milliseconds idle_limit);
  EventStream(EventStream&&) noexcept;
  EventStream& operator=(EventStream&&) noexcept;
  ~EventStream();

  // Next message in arrival order. Control frames (ping, pong, close) that arrive while a
  // data message is awaited come out as messages too, before that data message. A message
  // longer than the kept limit comes out as TooLarge once it has been read past; one still
  // going at the read-past limit ends the stream (TooLarge with what was read of it, then
  // Ended). After Close or Ended, every further read gives Ended.
  boost::asio::awaitable<StreamMessage> read();

  // The limits for the messages read from now on: stream_message_limit and
  // stream_message_read_past_limit unless a test sets smaller ones.
  void set_message_limits(MessageLimits limits);

  // Drops the connection at once, without a closing handshake: a read in progress ends with
  // Ended. Call it on the reader's executor.
  void drop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
