/*
 * Folds the errors of HTTP, TLS and plain sockets into one answer, so a TLS stream cut off without
 * close_notify counts like an orderly end or a reset.
 */
#include "sdk/net/peer_close.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

namespace ostrel {

namespace asio = boost::asio;

bool is_peer_close(const boost::system::error_code& error) {
  return error == boost::beast::http::error::end_of_stream || error == asio::error::eof ||
         error == asio::ssl::error::stream_truncated || error == asio::error::connection_reset ||
         error == asio::error::connection_aborted || error == asio::error::broken_pipe;
}

}  // namespace ostrel
