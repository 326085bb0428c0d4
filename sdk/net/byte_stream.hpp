// A connection's bytes behind one type, whatever carries them: TCP, TLS over TCP, or TLS inside
// a proxy's TLS tunnel. TLS, HTTP and the WebSocket are compiled for this one type instead of
// once per layering; each read or write costs one virtual call on the way down.
// Owned by one user at a time, on the executor the connection was made on: every operation
// completes there.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>

#include <openssl/ssl.h>

#include <array>
#include <cstddef>
#include <memory>

namespace ostrel {

class ByteStream;

// TLS over any connection: with the switchboard, or with an https:// proxy.
using TlsStream = boost::asio::ssl::stream<ByteStream>;

// Up to a fixed number of a write's buffers, held by value so an operation can keep them; a
// write of more goes out in several parts, which a write of some bytes allows.
class GatheredBuffers {
 public:
  static constexpr std::size_t capacity = 8;

  template <class ConstBufferSequence>
  explicit GatheredBuffers(const ConstBufferSequence& buffers) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end && count_ < capacity; ++it) {
      const boost::asio::const_buffer buffer(*it);
      if (buffer.size() != 0) items_[count_++] = buffer;
    }
  }

  const boost::asio::const_buffer* begin() const noexcept { return items_.data(); }
  const boost::asio::const_buffer* end() const noexcept { return items_.data() + count_; }

 private:
  std::array<boost::asio::const_buffer, capacity> items_{};
  std::size_t count_ = 0;
};

class ByteStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  // Asio's TLS stream asks its next layer for these.
  using lowest_layer_type = ByteStream;
  using ReadHandler =
      boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
  using WriteHandler = ReadHandler;
  using TeardownHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

  explicit ByteStream(boost::beast::tcp_stream tcp);
  // TLS whose handshake is done.
  explicit ByteStream(TlsStream tls);
  ByteStream(ByteStream&&) noexcept;
  ByteStream& operator=(ByteStream&&) noexcept;
  ~ByteStream();

  executor_type get_executor() noexcept;
  ByteStream& lowest_layer() noexcept { return *this; }

  // The TCP connection underneath every layer: its time limits and its socket.
  boost::beast::tcp_stream& tcp() noexcept;
  // The outermost TLS layer's connection, or null when this stream speaks no TLS.
  SSL* tls_handle() noexcept;

  void expires_after(std::chrono::steady_clock::duration limit) { tcp().expires_after(limit); }
  void expires_never() { tcp().expires_never(); }

  // Reads into the first non-empty buffer: a read of some bytes may fill less than all of them.
  template <class MutableBufferSequence, class Token>
  auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, boost::asio::mutable_buffer buffer) {
          start_read(buffer, ReadHandler(std::move(handler)));
        },
        token, first_buffer(buffers));
  }

  template <class ConstBufferSequence, class Token>
  auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, GatheredBuffers gathered) {
          start_write(gathered, WriteHandler(std::move(handler)));
        },
        token, GatheredBuffers(buffers));
  }

  // What a WebSocket's closing calls for the stream under it.
  // TLS's closing message, or TCP's ending for the role: for a WebSocket, or a server's last reply.
  template <class Token>
  friend auto async_teardown(boost::beast::role_type role, ByteStream& stream, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [&stream, role](auto handler) {
          stream.start_teardown(role, TeardownHandler(std::move(handler)));
        },
        token);
  }
  friend void beast_close_socket(ByteStream& stream);

  // From now on a WebSocket's closing ends the connection as soon as its close frame is out,
  // instead of waiting for the peer to end it first (RFC 6455 lets a client do either): for a
  // client that wants nothing more from a peer that may keep the connection open for ever.
  void leave_at_closing() noexcept { leave_at_closing_ = true; }

  class Layer;

 private:
  template <class MutableBufferSequence>
  static boost::asio::mutable_buffer first_buffer(const MutableBufferSequence& buffers) {
    auto it = boost::asio::buffer_sequence_begin(buffers);
    const auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      const boost::asio::mutable_buffer buffer(*it);
      if (buffer.size() != 0) return buffer;
    }
    return {};
  }

  void start_read(boost::asio::mutable_buffer buffer, ReadHandler handler);
  void start_write(const GatheredBuffers& buffers, WriteHandler handler);
  void start_teardown(boost::beast::role_type role, TeardownHandler handler);

  std::unique_ptr<Layer> layer_;
  bool leave_at_closing_ = false;
};

}  // namespace ostrel
