// The switchboard's address and a proxy variable, as outside text gives them (a settings file,
// the environment): the first line is the address, the second the proxy variable's value. Every
// request head and CONNECT head made from what they read must hold each field on its own line,
// and the tunnel must lead where the request says it goes.
#include "fuzz_check.hpp"
#include "sdk/net/http_client.hpp"
#include "sdk/proxy/proxy_address.hpp"
#include "sdk/proxy/proxy_tunnel.hpp"
#include "sdk/switchboard/stream_address.hpp"
#include "sdk/text/server_url.hpp"

#include <boost/beast/http/write.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using ostrel::fuzz::check;

// Every line of a head ends in CR LF; no CR, LF or NUL stands anywhere else.
void check_head(const std::string& head) {
  const auto end = head.find("\r\n\r\n");
  check(end != std::string::npos && end + 4 == head.size(), "the head ends once, at its end");
  std::string_view rest(head.data(), end + 2);
  while (!rest.empty()) {
    const auto line_end = rest.find("\r\n");
    check(line_end != std::string_view::npos, "each line ends in CR LF");
    const auto line = rest.substr(0, line_end);
    check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
          "no CR, LF or NUL inside a line");
    rest.remove_prefix(line_end + 2);
  }
}

template <class Message>
std::string head_of(const Message& message) {
  std::ostringstream out;
  out << message.base();
  return out.str();
}

std::string authority(const ostrel::ServerUrl& url) {
  const bool bracketed = !url.host_is_name && url.host.find(':') != std::string::npos;
  return (bracketed ? "[" + url.host + "]" : url.host) + ":" + url.port;
}

void check_through_proxy(const ostrel::ServerUrl& target, std::string_view proxy_value) {
  const ostrel::ProxySetting setting{"HTTPS_PROXY", std::string(proxy_value)};
  const auto proxy = ostrel::parse_proxy_address(setting);
  if (!proxy) return;
  const auto& server = proxy->server;
  check(!server.host.empty() && !server.port.empty(), "a proxy has a host and a port");
  const auto tunnel = ostrel::tunnel_request(target, *proxy);
  const std::string head = head_of(tunnel);
  check_head(head);
  check(head.starts_with("CONNECT " + authority(target) + " HTTP/1.1\r\n"),
        "CONNECT goes to the request's host and port");
  check(tunnel.target() == authority(target), "the CONNECT target is the request's authority");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view address = input.substr(0, newline);
  const std::string_view proxy_value =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const std::string base(address);
  const auto request_url = ostrel::parse_server_url(base + "/v1/me", ostrel::UrlKind::Http);
  if (request_url) {
    const ostrel::HttpRequest request{boost::beast::http::verb::get, base + "/v1/me", "Bearer t",
                                      std::nullopt};
    const auto message = ostrel::request_message(request, *request_url);
    check_head(head_of(message));
    // The Host header names the same host and port that a tunnel would lead to.
    const std::string host_header(message[boost::beast::http::field::host]);
    check(host_header == authority(*request_url) ||
              host_header + ":" + request_url->port == authority(*request_url),
          "the Host header is the request's host and port");
    check_through_proxy(*request_url, proxy_value);
  }
  const auto stream_url =
      ostrel::parse_server_url(ostrel::stream_address(base, 41), ostrel::UrlKind::WebSocket);
  if (stream_url) check_through_proxy(*stream_url, proxy_value);
  return 0;
}
