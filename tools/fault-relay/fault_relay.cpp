#include "tools/fault-relay/fault_relay.hpp"

#include "tools/common/server_thread.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace ostrel::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Awaited operations hand back their error code as the first tuple element instead of throwing, so
// each coroutine decides for itself what an error ends.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// The two sockets of one relayed connection; both pumps hold it.
struct Link {
  Link(tcp::socket client_side, tcp::socket server_side)
      : client(std::move(client_side)), server(std::move(server_side)) {}
  tcp::socket client;
  tcp::socket server;

  // A close with a zero linger sends RST instead of FIN.
  void reset() {
    // Closing cancels the other pump's pending read or write, and that pump may then call reset
    // itself; the errors of the second call are ignored.
    for (tcp::socket* socket : {&client, &server}) {
      boost::system::error_code ignored;
      socket->set_option(asio::socket_base::linger(true, 0), ignored);
      socket->close(ignored);
    }
  }
};

}  // namespace

struct FaultRelay::Server {
  // random reads options.seed, not given.seed, because given has been moved from by then; this
  // relies on options being declared before random.
  explicit Server(RelayOptions given)
      : options(std::move(given)), random(options.seed), io(thread.io()) {
    acceptor.emplace(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.listen_port));
  }

  Faults current(bool to_server) {
    std::lock_guard lock(mutex);
    return to_server ? faults.to_server : faults.to_client;
  }
  std::uint32_t next_random() {
    std::lock_guard lock(mutex);
    return static_cast<std::uint32_t>(random());
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor->async_accept(as_result);
      // Resetting the acceptor in ~FaultRelay aborts the pending accept; going round again would
      // dereference an empty optional.
      if (error == asio::error::operation_aborted) co_return;
      if (error) continue;
      // Counted before the faults are looked at, so connections closed at once, held or refused by
      // the target are in the number too.
      ++accepted;
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    ConnectionFaults now;
    {
      std::lock_guard lock(mutex);
      // close_on_accept and never_read are decided from this one copy; a later set_faults changes
      // them only for connections still to come.
      now = faults;
    }
    if (now.close_on_accept) co_return;  // the socket closes as it goes out of scope
    if (now.never_read) {
      held.push_back(std::move(socket));
      co_return;
    }
    tcp::socket upstream(io);
    tcp::resolver resolver(io);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(options.host, std::to_string(options.port), as_result);
    if (resolve_error) co_return;
    auto [connect_error, endpoint] = co_await asio::async_connect(upstream, endpoints, as_result);
    if (connect_error) co_return;
    auto link = std::make_shared<Link>(std::move(socket), std::move(upstream));
    // Stored as a weak_ptr, so the list does not keep a finished connection's sockets open; the
    // pumps own the link.
    links.push_back(link);
    std::erase_if(links, [](const std::weak_ptr<Link>& kept) { return kept.expired(); });
    asio::co_spawn(io, pump(link, true), asio::detached);
    asio::co_spawn(io, pump(link, false), asio::detached);
  }

  asio::awaitable<void> pump(std::shared_ptr<Link> link, bool to_server) {
    tcp::socket& from = to_server ? link->client : link->server;
    tcp::socket& to = to_server ? link->server : link->client;
    asio::steady_timer timer(io);
    std::array<char, 16 * 1024> buffer;
    std::uint64_t passed = 0;
    bool stalled = false;
    const auto pause = [&](std::chrono::milliseconds time) -> asio::awaitable<void> {
      if (time <= std::chrono::milliseconds(0)) co_return;
      timer.expires_after(time);
      co_await timer.async_wait(as_result);
    };
    for (;;) {
      auto [read_error, size] = co_await from.async_read_some(asio::buffer(buffer), as_result);
      if (read_error) {
        boost::system::error_code ignored;
        // An end is passed on as an end; anything else as a reset.
        if (read_error == asio::error::eof) {
          to.shutdown(tcp::socket::shutdown_send, ignored);
        } else {
          link->reset();
        }
        co_return;
      }
      // Only written bytes move offset. With 10 bytes read and a delivery of 4, the next round
      // asks next_delivery about the remaining 6; a delivery of 0 bytes that ends nothing asks
      // again about the same ones.
      for (std::size_t offset = 0; offset < size;) {
        // Fetched anew in each round, so a change takes effect even for bytes already in the
        // buffer.
        const Faults faults = current(to_server);
        const Delivery delivery =
            next_delivery(faults, passed, size - offset, stalled, next_random());
        co_await pause(delivery.wait);
        if (delivery.bytes > 0) {
          auto [write_error, written] = co_await asio::async_write(
              to, asio::buffer(buffer.data() + offset, delivery.bytes), as_result);
          if (write_error) {
            link->reset();
            co_return;
          }
          passed += written;
          offset += written;
        }
        switch (delivery.then) {
          case Delivery::Then::Go:
            break;
          case Delivery::Then::Stall:
            co_await pause(faults.stall);
            stalled = true;
            break;
          case Delivery::Then::Reset:
            link->reset();
            co_return;
          case Delivery::Then::HalfClose: {
            // The rest of this direction is dropped; the other goes on.
            boost::system::error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
          }
        }
      }
    }
  }

  RelayOptions options;
  std::mutex mutex;  // faults and random, set from other threads
  ConnectionFaults faults;
  std::mt19937 random;
  std::atomic<std::uint64_t> accepted{0};
  // Only on the relay's thread:
  std::vector<std::weak_ptr<Link>> links;
  std::vector<tcp::socket> held;
  std::optional<tcp::acceptor> acceptor;  // gone before the thread ends (~FaultRelay)
  // Last, so destroyed first: its coroutines end while what they refer to is still here.
  tools::ServerThread thread;
  asio::io_context& io;
};

FaultRelay::FaultRelay(RelayOptions options)
    : server_(std::make_unique<Server>(std::move(options))) {
  asio::co_spawn(server_->io, server_->accept_loop(), asio::detached);
  server_->thread.start();
}

FaultRelay::~FaultRelay() {
  // The relay's I/O objects go on its thread, while their context is alive; the connections'
  // sockets go with the coroutines that own them, when the context ends.
  std::promise<void> done;
  asio::post(server_->io, [&] {
    server_->acceptor.reset();
    server_->held.clear();
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t FaultRelay::port() const { return server_->acceptor->local_endpoint().port(); }

void FaultRelay::set_faults(const ConnectionFaults& faults) {
  std::lock_guard lock(server_->mutex);
  server_->faults = faults;
}

ConnectionFaults FaultRelay::faults() const {
  std::lock_guard lock(server_->mutex);
  return server_->faults;
}

std::uint64_t FaultRelay::accepted() const { return server_->accepted; }

void FaultRelay::reset_all() {
  std::promise<void> done;
  // The lambda uses the local promise by reference, so the wait below must stay. Called on the
  // relay's own thread, that wait would never end.
  asio::post(server_->io, [&] {
    for (const auto& kept : server_->links) {
      if (const auto link = kept.lock()) link->reset();
    }
    server_->held.clear();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace ostrel::relay
