#include "sdk/switchboard/switchboard_client.hpp"

#include "sdk/net/connect_stream.hpp"
#include "sdk/net/http_client.hpp"
#include "sdk/net/pause.hpp"
#include "sdk/switchboard/retry_policy.hpp"
#include "sdk/switchboard/stream_address.hpp"
#include "sdk/text/header_value.hpp"
#include "sdk/text/path_segment.hpp"
#include "sdk/text/redact_token.hpp"
#include "sdk/text/server_url.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <type_traits>

namespace ostrel {

namespace asio = boost::asio;
using Kind = SwitchboardError::Kind;

struct SwitchboardClient::TokenCell {
  std::mutex mutex;
  std::string token;
};

namespace {

struct Credentials {
  std::string token;
  std::string authorization;
};

// What a call sends as `token`, checked before anything is sent: an address that paths can be
// appended to, and a token that is a valid header value. A failure is reported as `kind`.
std::expected<Credentials, SwitchboardError> credentials(const std::string& base_url,
                                                         std::string token, Kind kind) {
  if (auto usable = check_base_url(base_url); !usable) {
    return std::unexpected(SwitchboardError::transport(std::move(usable.error()), kind));
  }
  auto authorization = bearer_authorization(token);
  if (!authorization) {
    return std::unexpected(
        SwitchboardError{.kind = kind, .detail = std::move(authorization.error())});
  }
  return Credentials{std::move(token), std::move(*authorization)};
}

// A failed answer with what its headers say of what to do next.
SwitchboardError with_answer_headers(SwitchboardError failure, HttpResponse& answer) {
  failure.location = std::move(answer.location);
  failure.retry_after = std::move(answer.retry_after);
  failure.content_type = std::move(answer.content_type);
  return failure;
}

// Sends one request up to `policy.attempts` times while the switchboard answers 429.
asio::awaitable<std::expected<Json, SwitchboardError>> send_with_retry(HttpClient& http,
                                                                       const HttpRequest& request,
                                                                       CallPolicy policy) {
  for (std::uint32_t attempts = 0;;) {
    auto sent = co_await http.send(request);
    if (!sent) co_return std::unexpected(SwitchboardError::transport(std::move(sent.error())));
    ++attempts;
    const auto body = parse_json_text(sent->body);
    if (policy.json_only && !body && sent->status >= 200 && sent->status <= 299) {
      co_return std::unexpected(with_answer_headers(
          SwitchboardError{.kind = Kind::NotJson, .status = sent->status}, *sent));
    }
    auto verdict = judge_response(sent->status, body.value_or(nullptr), attempts, policy.attempts);
    if (auto* failure = std::get_if<SwitchboardError>(&verdict)) {
      co_return std::unexpected(with_answer_headers(std::move(*failure), *sent));
    }
    if (auto* accepted = std::get_if<Json>(&verdict)) co_return std::move(*accepted);

    const auto retry_after =
        sent->retry_after ? std::optional<std::string_view>(*sent->retry_after) : std::nullopt;
    const bool waited = co_await pause_for(
        retry_delay(kept_retry_after(retry_after), std::chrono::system_clock::now()));
    if (!waited) {
      co_return std::unexpected(SwitchboardError{
          .kind = Kind::Transport,
          .detail = asio::error::make_error_code(asio::error::operation_aborted).message()});
    }
  }
}

// A call's answer as `read` types it; the awaited request holds its own copy of the client.
template <class Read, class T = std::invoke_result_t<Read, const Json&>>
asio::awaitable<std::expected<T, SwitchboardError>> typed(
    asio::awaitable<std::expected<Json, SwitchboardError>> request, Read read) {
  auto answer = co_await std::move(request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if constexpr (std::is_void_v<T>) {
    co_return std::expected<void, SwitchboardError>();
  } else {
    co_return read(*answer);
  }
}

}  // namespace

SwitchboardClient::SwitchboardClient(std::string base_url, TokenReload reload_token,
                                     std::shared_ptr<HttpClient> http,
                                     std::shared_ptr<TokenCell> token_cell)
    : base_url_(std::move(base_url)),
      reload_token_(std::move(reload_token)),
      http_(std::move(http)),
      token_cell_(std::move(token_cell)) {}

SwitchboardClient SwitchboardClient::make(std::string base_url, std::string token,
                                          TokenReload reload_token) {
  return make(std::move(base_url), std::move(token), std::move(reload_token), http_client());
}

SwitchboardClient SwitchboardClient::make(std::string base_url, std::string token,
                                          TokenReload reload_token,
                                          std::shared_ptr<HttpClient> http) {
  base_url.resize(without_trailing_slashes(base_url).size());
  auto cell = std::make_shared<TokenCell>();
  cell->token = std::move(token);
  return SwitchboardClient(std::move(base_url), std::move(reload_token), std::move(http),
                           std::move(cell));
}

const std::string& SwitchboardClient::base_url() const { return base_url_; }

SwitchboardClient SwitchboardClient::strict() const {
  SwitchboardClient copy = *this;
  copy.policy_ = CallPolicy{.attempts = 1, .json_only = true};
  return copy;
}

bool SwitchboardClient::can_reload_token() const { return static_cast<bool>(reload_token_); }

std::string SwitchboardClient::current_token() const {
  std::lock_guard lock(token_cell_->mutex);
  return token_cell_->token;
}

bool SwitchboardClient::refresh_token(const std::string& used_token) const {
  // Held for the whole decision, so two refreshes never interleave.
  std::lock_guard lock(token_cell_->mutex);
  if (token_cell_->token != used_token) return true;
  if (!reload_token_) return false;
  auto replacement = reload_token_();
  if (!replacement || *replacement == used_token) return false;
  token_cell_->token = std::move(*replacement);
  return true;
}

SwitchboardClient::Call<Me> SwitchboardClient::me() const {
  return typed(get_json("/v1/me"), read_me);
}

SwitchboardClient::Call<std::vector<DirectoryEntry>> SwitchboardClient::directory() const {
  return typed(get_json("/v1/directory"), read_directory);
}

SwitchboardClient::Call<std::vector<Runner>> SwitchboardClient::runners() const {
  return typed(get_json("/v1/runners"), read_runners);
}

SwitchboardClient::Call<std::optional<std::string>> SwitchboardClient::post_message(
    const NewMessage& message) const {
  return typed(post_json("/v1/messages", message_body(message)), opened_task);
}

SwitchboardClient::Call<void> SwitchboardClient::stop_task(const std::string& task_id) const {
  return typed(post_json("/v1/tasks/" + path_segment(task_id) + "/stop", Json::object()),
               [](const Json&) {});
}

asio::awaitable<std::expected<Json, SwitchboardError>> SwitchboardClient::get_json(
    std::string path) const {
  return authenticated_request(*this, boost::beast::http::verb::get, std::move(path), std::nullopt);
}

asio::awaitable<std::expected<Json, SwitchboardError>> SwitchboardClient::post_json(
    std::string path, Json body) const {
  return authenticated_request(*this, boost::beast::http::verb::post, std::move(path),
                               compact_text(body));
}

asio::awaitable<std::expected<EventStream, SwitchboardError>> SwitchboardClient::open_stream(
    std::optional<std::int64_t> after) const {
  return open_stream_with(*this, after);
}

asio::awaitable<std::expected<Json, SwitchboardError>> SwitchboardClient::authenticated_request(
    SwitchboardClient self, boost::beast::http::verb method, std::string path,
    std::optional<std::string> body) {
  const std::string url = self.base_url_ + path;
  bool refreshed = false;
  for (;;) {
    auto sent_as = credentials(self.base_url_, self.current_token(), Kind::Transport);
    if (!sent_as) co_return std::unexpected(std::move(sent_as.error()));
    const std::string& token = sent_as->token;
    const HttpRequest request{method, url, std::move(sent_as->authorization), body};
    auto outcome = co_await send_with_retry(*self.http_, request, self.policy_);
    if (!outcome) outcome.error().detail = redact_token(outcome.error().detail, token);
    const bool refused = !outcome && outcome.error().kind == Kind::Refused;
    if (refused && !refreshed && self.refresh_token(token)) {
      refreshed = true;
      continue;
    }
    co_return outcome;
  }
}

asio::awaitable<std::expected<EventStream, SwitchboardError>> SwitchboardClient::open_stream_with(
    SwitchboardClient self, std::optional<std::int64_t> after) {
  auto sent_as = credentials(self.base_url_, self.current_token(), Kind::Stream);
  if (!sent_as) co_return std::unexpected(std::move(sent_as.error()));
  const std::string& token = sent_as->token;
  const StreamRequest request{stream_address(self.base_url_, after),
                              std::move(sent_as->authorization)};
  auto opened = co_await connect_stream(request);
  if (opened) co_return std::move(*opened);
  if (opened.error().status == 401) {
    const Json body = parse_json_text(opened.error().body).value_or(nullptr);
    co_return std::unexpected(
        SwitchboardError{.kind = Kind::Refused, .detail = redact_token(error_text(body), token)});
  }
  co_return std::unexpected(
      SwitchboardError::transport(std::move(opened.error().cause), Kind::Stream));
}

}  // namespace ostrel
