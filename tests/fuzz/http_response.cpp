// Response bytes through the HTTP client's reading (status, retry-after, body, reuse) and the
// retry policy's verdict and delay. The same bytes are read whole and in small pieces: what a
// request acts on must not depend on how the answer arrived.
#include "fuzz_check.hpp"
#include "sdk/net/http_response_reader.hpp"
#include "sdk/switchboard/retry_policy.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace {

using ostrel::fuzz::check;
using Read = std::expected<ostrel::ReceivedAnswer, ostrel::ExchangeFailure>;

// The fuzz target plays each input twice through an in-memory stream, once in a single piece and
// once seven bytes at a time, and compares the two results. Failures have to agree on whether the
// connection closed unanswered, answers on status, retry-after and body. Only an answer goes on to
// judge, which checks the bounds of the retry delay.
Read read_answer(boost::asio::io_context& io, std::string_view bytes, std::size_t piece) {
  boost::beast::test::stream stream(io, bytes);
  stream.read_size(piece);
  // Closed before the read starts, so a cut-off response ends in end of file instead of waiting
  // for bytes that never come.
  stream.close_remote();
  boost::beast::flat_buffer buffer;
  std::optional<Read> read;
  // Both reads and all inputs share one context. run() leaves it stopped once out of work, and
  // without a restart the next run() would return at once with nothing read.
  io.restart();
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        read.emplace(co_await ostrel::read_response(stream, buffer));
      },
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  io.run();
  check(read.has_value(), "the read completes");
  return std::move(*read);
}

void judge(const ostrel::HttpResponse& response) {
  using namespace std::chrono_literals;
  const auto body = ostrel::parse_json_text(response.body);
  // The verdict is dropped: these calls only have to survive any status and body, at the first
  // attempt and at the last. A body that is not JSON is judged as null.
  for (std::uint32_t attempts : {1u, ostrel::max_attempts}) {
    (void)ostrel::judge_response(response.status, body.value_or(nullptr), attempts);
  }
  const auto retry_after =
      response.retry_after ? std::optional<std::string_view>(*response.retry_after) : std::nullopt;
  const auto delay =
      ostrel::retry_delay(ostrel::kept_retry_after(retry_after), std::chrono::system_clock::now());
  check(delay >= 100ms && delay < 10250ms, "the retry delay stays within its bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // One more than the size, so that the piece stays above zero for an empty input.
  const Read whole = read_answer(io, bytes, size + 1);
  const Read pieces = read_answer(io, bytes, 7);

  check(whole.has_value() == pieces.has_value(), "the same outcome in pieces");
  if (!whole) {
    check(whole.error().closed_unanswered == pieces.error().closed_unanswered,
          "the same failure in pieces");
    return 0;
  }
  const auto& response = whole->response;
  check(response.status == pieces->response.status &&
            response.retry_after == pieces->response.retry_after &&
            response.body == pieces->response.body,
        "the same answer in pieces");
  judge(response);
  return 0;
}
