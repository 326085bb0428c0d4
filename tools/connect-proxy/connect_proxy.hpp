// A small HTTP proxy that opens CONNECT tunnels, as an organisation's proxy does: on 127.0.0.1,
// plain or TLS (an https:// proxy), optionally demanding Basic credentials (407) or refusing
// targets (403). It keeps a log of every request it saw and of the bytes that clients sent into
// each tunnel, so tests can tell what a proxy could read. Runs on a thread of its own; the log
// is copied out under a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::proxy {

struct ProxyRecord {
  std::string request_line;  // "CONNECT host:port HTTP/1.1"
  // As received, except Proxy-Authorization, whose value is never kept.
  std::vector<std::pair<std::string, std::string>> headers;
  unsigned status = 0;       // the proxy's answer; 200 opened a tunnel
  std::string client_bytes;  // the first bytes the client sent through the tunnel (bounded)
};

struct ProxyOptions {
  std::uint16_t port = 0;                            // 0: pick a free port
  std::optional<std::filesystem::path> cert_file{};  // both set: speak TLS to clients
  std::optional<std::filesystem::path> key_file{};
  std::optional<std::string> credentials{};  // "user:password"; without them: 407
  std::set<std::string> refused{};           // "host:port" targets answered with 403
  // Names the proxy resolves itself (to a loopback address), as an organisation's proxy
  // knows names its clients cannot resolve.
  std::map<std::string, std::string> hosts{};
  // False: CONNECT requests are read and logged (with status 0) but never answered, and their
  // connections are held open.
  bool answers = true;
  // The bytes that open a tunnel instead of the usual head (interim answers, odd line ends).
  std::optional<std::string> tunnel_head{};
  // Called on the proxy's thread with each request and the status it is answered with.
  std::function<void(const ProxyRecord&)> on_request{};
};

class ConnectProxy {
 public:
  // Listens at once. Throws when the port is taken or the TLS files are unusable. Tunnels lead
  // only to loopback addresses; other targets get 403.
  explicit ConnectProxy(ProxyOptions options);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT", or "https://localhost:PORT" with TLS.
  std::string address() const;
  std::vector<ProxyRecord> log() const;
  // Requests answered with 200, each a tunnel.
  std::size_t tunnels() const;

  struct Server;

 private:
  std::unique_ptr<Server> server_;
};

}  // namespace ostrel::proxy
