#include "sdk/net/byte_stream.hpp"

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace ostrel {

namespace asio = boost::asio;
namespace beast = boost::beast;

class ByteStream::Layer {
 public:
  virtual ~Layer() = default;
  virtual void read(asio::mutable_buffer buffer, ReadHandler handler) = 0;
  virtual void write(const GatheredBuffers& buffers, WriteHandler handler) = 0;
  virtual void teardown(beast::role_type role, TeardownHandler handler) = 0;
  virtual beast::tcp_stream& tcp() = 0;
  virtual SSL* tls_handle() = 0;
};

namespace {

template <class Stream>
class LayerOf final : public ByteStream::Layer {
 public:
  explicit LayerOf(Stream stream) : stream_(std::move(stream)) {}

  void read(asio::mutable_buffer buffer, ByteStream::ReadHandler handler) override {
    stream_.async_read_some(buffer, on_stream(std::move(handler)));
  }
  void write(const GatheredBuffers& buffers, ByteStream::WriteHandler handler) override {
    stream_.async_write_some(buffers, on_stream(std::move(handler)));
  }
  void teardown(beast::role_type role, ByteStream::TeardownHandler handler) override {
    using beast::websocket::async_teardown;
    async_teardown(role, stream_, on_stream(std::move(handler)));
  }
  beast::tcp_stream& tcp() override {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      return stream_;
    } else {
      return stream_.next_layer().tcp();
    }
  }
  SSL* tls_handle() override {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      return nullptr;
    } else {
      return stream_.native_handle();
    }
  }

 private:
  // Completions run on the stream's executor, where its user runs too. (Asio cannot post to a
  // type-erased handler's own executor, which Beast's TCP stream and teardown both do.) The
  // layer below allocates from its own recycled memory, not through the handler: a type-erased
  // handler's allocator lives in the handler, and when an io_context is destroyed with
  // operations pending (Asio 1.81) the layer below would free itself through it after the
  // handler is gone.
  template <class Handler>
  auto on_stream(Handler handler) {
    return asio::bind_allocator(asio::recycling_allocator<void>(),
                                asio::bind_executor(stream_.get_executor(), std::move(handler)));
  }

  Stream stream_;
};

}  // namespace

ByteStream::ByteStream(beast::tcp_stream tcp)
    : layer_(std::make_unique<LayerOf<beast::tcp_stream>>(std::move(tcp))) {}
ByteStream::ByteStream(TlsStream tls)
    : layer_(std::make_unique<LayerOf<TlsStream>>(std::move(tls))) {}
ByteStream::ByteStream(ByteStream&&) noexcept = default;
ByteStream& ByteStream::operator=(ByteStream&&) noexcept = default;
ByteStream::~ByteStream() = default;

ByteStream::executor_type ByteStream::get_executor() noexcept { return tcp().get_executor(); }
beast::tcp_stream& ByteStream::tcp() noexcept { return layer_->tcp(); }
SSL* ByteStream::tls_handle() noexcept { return layer_->tls_handle(); }

void ByteStream::start_read(asio::mutable_buffer buffer, ReadHandler handler) {
  layer_->read(buffer, std::move(handler));
}

void ByteStream::start_write(const GatheredBuffers& buffers, WriteHandler handler) {
  layer_->write(buffers, std::move(handler));
}

void ByteStream::start_teardown(beast::role_type role, TeardownHandler handler) {
  if (leave_at_closing_) {
    tcp().close();
    asio::post(get_executor(), [handler = std::move(handler)]() mutable {
      std::move(handler)(boost::system::error_code());
    });
    return;
  }
  layer_->teardown(role, std::move(handler));
}

void beast_close_socket(ByteStream& stream) { stream.tcp().close(); }

}  // namespace ostrel
