// Reading one HTTP/1.1 answer from a connection: the status, retry-after and body a request
// acts on, and whether the connection can carry another exchange. Templated on the stream so
// the same reading runs over TCP, TLS and in-memory streams.
#pragma once

#include "sdk/net/http_message.hpp"
#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/network_limits.hpp"
#include "sdk/net/peer_close.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <expected>
#include <string>

namespace ostrel {

struct ReceivedAnswer {
  HttpResponse response;
  bool reusable = false;
};

struct ExchangeFailure {
  NetFailure cause;
  bool closed_unanswered = false;  // the peer closed before a byte of the answer arrived
};

// Why an answer's head could not be read: closed unanswered, cut short, or not HTTP at all (a
// TLS server that an http:// address reached answers with a TLS alert).
inline NetFailure header_failure(const boost::system::error_code& error, bool got_some) {
  namespace http = boost::beast::http;
  NetFailure failure = net_failure_of(error);
  if (error == http::error::end_of_stream || is_peer_close(error)) {
    if (got_some) failure.kind = NetFailureKind::AnswerCut;
  } else if (error.category() == make_error_code(http::error::bad_version).category()) {
    failure.kind = NetFailureKind::NotHttp;
  }
  return failure;
}

// Why an answer's body could not be read. A body cut short or larger than the limit is a failure
// of its own, never taken for a whole (or an empty) body.
inline NetFailure body_failure(const boost::system::error_code& error) {
  namespace http = boost::beast::http;
  if (error == http::error::body_limit) {
    return {NetFailureKind::AnswerTooLarge,
            "the switchboard's answer is larger than " + mebibytes(answer_body_limit)};
  }
  if (error == http::error::partial_message || is_peer_close(error)) {
    return {NetFailureKind::AnswerCut, "the switchboard's answer was cut short"};
  }
  return {NetFailureKind::Other, "the switchboard's answer could not be read: " + error.message()};
}

// `buffer` holds what was read past the previous answer on this connection.
template <class Stream>
boost::asio::awaitable<std::expected<ReceivedAnswer, ExchangeFailure>> read_response(
    Stream& stream, boost::beast::flat_buffer& buffer) {
  namespace http = boost::beast::http;
  constexpr auto as_result = boost::asio::as_tuple(boost::asio::use_awaitable);
  http::response_parser<http::string_body> parser;
  parser.body_limit(answer_body_limit);
  auto [header_error, header_size] =
      co_await http::async_read_header(stream, buffer, parser, as_result);
  if (header_error) {
    const bool unanswered = !parser.got_some() && is_peer_close(header_error);
    co_return std::unexpected(
        ExchangeFailure{header_failure(header_error, parser.got_some()), unanswered});
  }
  ReceivedAnswer answer;
  auto& response = parser.get();
  answer.response.status = static_cast<std::uint16_t>(response.result_int());
  if (const auto found = response.find(http::field::retry_after); found != response.end()) {
    answer.response.retry_after = std::string(found->value());
  }
  if (const auto found = response.find(http::field::location); found != response.end()) {
    answer.response.location = std::string(found->value());
  }
  if (const auto found = response.find(http::field::content_type); found != response.end()) {
    answer.response.content_type = std::string(found->value());
  }

  auto [body_error, body_size] = co_await http::async_read(stream, buffer, parser, as_result);
  if (body_error) co_return std::unexpected(ExchangeFailure{body_failure(body_error)});
  answer.reusable = response.keep_alive() && buffer.size() == 0;
  answer.response.body = std::move(response.body());
  co_return answer;
}

}  // namespace ostrel
