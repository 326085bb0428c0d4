// The switchboard client: its calls with typed answers, over authenticated JSON requests (429
// retry, one token refresh after a refusal), and the opening of the event stream. Copies share the
// HTTP client and the token cell, so a token replaced through one copy is used by every copy; the
// address and the reload function are copied by value. Safe to use from several threads at once.
#pragma once

#include "sdk/net/event_stream.hpp"
#include "sdk/switchboard/retry_policy.hpp"
#include "sdk/switchboard/switchboard_error.hpp"
#include "sdk/switchboard/switchboard_types.hpp"
#include "sdk/text/json_text.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// Reads the person's token anew (the program's settings file); nothing when there is none.
// An empty function means the token has no source to be read again from.
using TokenReload = std::function<std::optional<std::string>()>;

class HttpClient;

class SwitchboardClient {
 public:
  // Strips every trailing '/', never fails, no network, no certificate store: that is loaded at
  // the first TLS connection.
  static SwitchboardClient make(std::string base_url, std::string token, TokenReload reload_token);
  // The same over a given HTTP client (the benchmark compares connection policies with it).
  static SwitchboardClient make(std::string base_url, std::string token, TokenReload reload_token,
                                std::shared_ptr<HttpClient> http);

  // A copy whose calls report a 429 at once and a success whose body is not JSON as a failure
  // (NotJson), instead of waiting the 429 out and reading such a body as an empty one: what
  // `--check` needs to say what stands in the way.
  SwitchboardClient strict() const;

  const std::string& base_url() const;
  bool can_reload_token() const;
  std::string current_token() const;
  // True when the caller should try again with current_token(): another user already replaced
  // `used_token`, or reloading (anew on every call) gives a different one.
  bool refresh_token(const std::string& used_token) const;

  template <class T>
  using Call = boost::asio::awaitable<std::expected<T, SwitchboardError>>;

  // The calls, the requests and the stream run on the awaiting coroutine's executor and keep
  // their own copy of the client, so they do not depend on this object staying alive.
  Call<Me> me() const;
  Call<std::vector<DirectoryEntry>> directory() const;
  Call<std::vector<Runner>> runners() const;
  // The task the message opened, if it opened one.
  Call<std::optional<std::string>> post_message(const NewMessage& message) const;
  Call<void> stop_task(const std::string& task_id) const;

  boost::asio::awaitable<std::expected<Json, SwitchboardError>> get_json(std::string path) const;
  boost::asio::awaitable<std::expected<Json, SwitchboardError>> post_json(std::string path,
                                                                          Json body) const;
  boost::asio::awaitable<std::expected<EventStream, SwitchboardError>> open_stream(
      std::optional<std::int64_t> after) const;

 private:
  struct TokenCell;

  SwitchboardClient(std::string base_url, TokenReload reload_token,
                    std::shared_ptr<HttpClient> http, std::shared_ptr<TokenCell> token_cell);

  static boost::asio::awaitable<std::expected<Json, SwitchboardError>> authenticated_request(
      SwitchboardClient self, boost::beast::http::verb method, std::string path,
      std::optional<std::string> body);
  static boost::asio::awaitable<std::expected<EventStream, SwitchboardError>> open_stream_with(
      SwitchboardClient self, std::optional<std::int64_t> after);

  std::string base_url_;
  TokenReload reload_token_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<TokenCell> token_cell_;
  CallPolicy policy_{};
};

}  // namespace ostrel
