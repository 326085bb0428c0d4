// The one stream type under HTTP and the WebSocket: a write of many buffers goes out whole and
// in order (it holds only some of them per step), and a read skips empty buffers instead of
// reading nothing.
#include "sdk/net/byte_stream.hpp"
#include "io_helpers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Both tests join two ByteStreams over loopback TCP and let one coroutine do the writing and the
// reading, so each step ends before the next begins. Errors come back as tuple values instead of
// exceptions, which lets a test expect an end of file like any other result.
constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

// Two ends of a loopback connection, each behind a ByteStream.
std::pair<ByteStream, ByteStream> connected_pair(asio::io_context& io) {
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  tcp::socket client(io);
  // A blocking connect before the accept works on one thread because the acceptor is already
  // listening: the system completes the connection and queues it.
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  return {ByteStream(boost::beast::tcp_stream(std::move(client))),
          ByteStream(boost::beast::tcp_stream(std::move(server)))};
}

TEST(ByteStream, AWriteOfMoreBuffersThanOneStepHoldsArrivesWholeAndInOrder) {
  asio::io_context io;
  auto [writer, reader] = connected_pair(io);
  std::vector<std::string> parts;
  std::string expected;
  // Three times the capacity and one more, so the write cannot end on a full step. Parts 0, 5, 10
  // and so on are empty, which puts empty buffers among the full ones.
  for (int i = 0; i < 3 * static_cast<int>(GatheredBuffers::capacity) + 1; ++i) {
    parts.push_back(i % 5 == 0 ? std::string() : "part " + std::to_string(i) + ";");
    expected += parts.back();
  }
  std::vector<asio::const_buffer> buffers;
  // The buffers point into the strings of parts, so they are taken only once parts has stopped
  // growing, and parts must outlive the write.
  for (const auto& part : parts) buffers.push_back(asio::buffer(part));

  const auto received = run_coroutine(io, [&]() -> asio::awaitable<std::string> {
    // The write is awaited to its end before anything is read, so the whole text has to fit into
    // the sockets' own buffers.
    auto [write_error, written] = co_await asio::async_write(writer, buffers, as_result);
    EXPECT_FALSE(write_error) << write_error.message();
    EXPECT_EQ(written, expected.size());
    std::string text(expected.size(), '\0');
    auto [read_error, read] = co_await asio::async_read(reader, asio::buffer(text), as_result);
    EXPECT_FALSE(read_error) << read_error.message();
    co_return text;
  }());
  EXPECT_EQ(received, expected);
}

TEST(ByteStream, AReadSkipsEmptyBuffersAndEndsAtTheCloseOfTheOtherEnd) {
  asio::io_context io;
  auto [writer, reader] = connected_pair(io);
  const auto outcome = run_coroutine(io, [&]() -> asio::awaitable<std::pair<std::string, bool>> {
    co_await asio::async_write(writer, asio::buffer(std::string_view("abc")), as_result);
    std::string text(8, '\0');
    // The first buffer has no room. A read that used it alone would succeed with 0 bytes instead
    // of the 3 that were sent.
    const std::vector<asio::mutable_buffer> buffers{asio::mutable_buffer(), asio::buffer(text)};
    auto [error, size] = co_await reader.async_read_some(buffers, as_result);
    EXPECT_FALSE(error) << error.message();
    // The text shrinks to 3 bytes, which still gives the next read a buffer with room, so its 0
    // bytes can only mean the end.
    text.resize(size);
    writer.tcp().close();
    auto [end, none] = co_await reader.async_read_some(asio::buffer(text), as_result);
    co_return std::pair{text, end == asio::error::eof && none == 0};
  }());
  EXPECT_EQ(outcome.first, "abc");
  EXPECT_TRUE(outcome.second);
}

}  // namespace
}  // namespace ostrel::test
