// The HTTP/1.1 client under the switchboard client: plain or TLS, with keep-alive connections
// kept per origin and reused across requests, so a prompt does not pay a TLS handshake for
// each call. One instance is shared by every copy of a switchboard client; its pool of idle
// connections is guarded by a mutex and requests may run concurrently from any thread.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/net/http_message.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

struct ServerUrl;

using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;

// The request as it goes out to `url`: its target and Host header come from that one reading.
RequestMessage request_message(const HttpRequest& request, const ServerUrl& url);

enum class ConnectionReuse { KeepAlive, NewPerRequest };

class HttpClient {
 public:
  explicit HttpClient(ConnectionReuse reuse);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange, each step within its limit (network_limits.hpp); redirects are not followed.
  // Any answer, whatever its status, is a response; the failure is what went wrong on the way.
  // Runs on the calling coroutine's executor; an idle connection is only reused on the
  // executor it was made on. `request` must stay alive until the call completes.
  boost::asio::awaitable<std::expected<HttpResponse, NetFailure>> send(const HttpRequest& request);

  class Connection;

 private:
  struct Idle {
    std::string origin;
    std::unique_ptr<Connection> connection;
  };

  boost::asio::awaitable<std::expected<HttpResponse, NetFailure>> exchange(
      const HttpRequest& request);
  std::unique_ptr<Connection> take_idle(const std::string& origin,
                                        const boost::asio::any_io_executor& executor);
  void keep_idle(std::string origin, std::unique_ptr<Connection> connection);
  boost::asio::awaitable<std::expected<std::unique_ptr<Connection>, NetFailure>> connect(
      const ServerUrl& url);
  ConnectionReuse reuse_;
  std::mutex mutex_;
  std::vector<Idle> idle_;  // guarded by mutex_
};

// A new HTTP client. Its TLS connections use the process's TLS configuration (built at the first
// of them, if nothing built it before).
std::shared_ptr<HttpClient> http_client(ConnectionReuse reuse = ConnectionReuse::KeepAlive);

}  // namespace ostrel
