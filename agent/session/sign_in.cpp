/*
 * Builds the client from the settings and takes it through sign-in in a fixed order: the token is
 * checked, the event stream task is started and waited for, and the directory is read last. A step
 * that fails ends sign_in with a Failure. The gate and the directory are shared with the stream
 * task, which goes on running after sign_in has returned its connection.
 */
#include "agent/session/sign_in.hpp"

#include "agent/stream/event_stream_task.hpp"
#include "sdk/net/network_limits.hpp"
#include "sdk/net/pause.hpp"
#include "sdk/net/server_connection.hpp"
#include "sdk/text/server_url.hpp"
#include "sdk/tls/tls_config.hpp"

#include <boost/asio/post.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

namespace ostrel {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<std::expected<void, Failure>> confirm_person(SwitchboardClient& client) {
  auto me = co_await client.me();
  if (!me) {
    co_return std::unexpected(
        Failure::from(me.error()).with_context("could not sign in to the switchboard"));
  }
  if (!me->person) {
    co_return std::unexpected(
        Failure("that token is not a person's; an editor talks to agents as a person"));
  }
  co_return std::expected<void, Failure>{};
}

SwitchboardClient settings_client(const Settings& settings) {
  TokenReload reload_token;
  if (settings.token_file) {
    // The path is copied into the closure, so the client does not depend on `settings` staying
    // alive.
    reload_token = [path = *settings.token_file] { return settings_file_token(path); };
  }
  return SwitchboardClient::make(settings.url, settings.token, std::move(reload_token));
}

void prepare_sign_in(const Settings& settings, StreamLoop& stream_loop) {
  const auto url = parse_server_url(settings.url, UrlKind::Http);
  if (!url || !connection_speaks_tls(*url)) return;
  // Posted so that the loading runs on the stream loop and the caller goes on at once.
  asio::post(stream_loop.executor(), [] { tls_config(); });
}

asio::awaitable<std::expected<SwitchboardConnection, Failure>> sign_in(const Settings& settings,
                                                                       StreamLoop& stream_loop) {
  const auto main_executor = co_await asio::this_coro::executor;
  auto [events_sender, events] = make_channel<HandedEvent>(main_executor);
  auto client = settings_client(settings);
  auto directory = std::make_shared<Directory>();

  if (auto person = co_await confirm_person(client); !person) {
    co_return std::unexpected(std::move(person.error()));
  }

  auto [connected_sender, connected] = make_channel<bool>(main_executor);
  auto gate = std::make_shared<HandOverGate>();
  start_event_stream_task(stream_loop.executor(),
                          StreamTaskLinks{client, std::move(events_sender),
                                          std::move(connected_sender), directory, gate});
  const auto deadline = asio::steady_timer::clock_type::now() + applied_limit(stream_open_limit);
  co_await (connected.wait_ready() || pause_until(deadline));
  // The side of the race that loses is cancelled, so not ready means the deadline came first.
  // Returning destroys the events receiver, which is what makes the stream task end.
  if (!connected.ready())
    co_return std::unexpected(Failure("the switchboard's stream did not open"));
  // Ready without a value means the channel was closed before any hello.
  if (!connected.try_receive()) co_return std::unexpected(Failure("channel closed"));

  // Read after the stream is up, so a later change arrives as an event and is not missed between
  // the two.
  auto listing = co_await client.directory();
  if (!listing) co_return std::unexpected(Failure::from(listing.error()));
  directory->upsert_entries(std::move(*listing));
  co_return SwitchboardConnection{std::move(client), std::move(events), std::move(gate),
                                  std::move(directory)};
}

}  // namespace ostrel
