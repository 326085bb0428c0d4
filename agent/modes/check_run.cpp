/*
 * Walks from the resolved settings to a greeted stream, each step a coroutine that gathers facts
 * and passes them to its finding function. The steps share one Walk, where earlier ones leave what
 * later ones use: the target, then the proxy, the transport, the client and the directory. The
 * order therefore matters, and skipped_for decides from the results so far whether a step runs.
 * Network work is held to step_limit by `within`, whose empty result means the limit passed. The
 * outermost function blocks its caller until the walk ends.
 */
#include "agent/modes/check_run.hpp"

#include "agent/modes/check_findings.hpp"
#include "agent/modes/tls_facts.hpp"
#include "agent/stream/stream_frames.hpp"
#include "platform/private_file.hpp"
#include "platform/process_text.hpp"
#include "platform/small_file.hpp"
#include "platform/terminal.hpp"
#include "platform/trust_source.hpp"
#include "sdk/net/net_failure_of.hpp"
#include "sdk/net/server_connection.hpp"
#include "sdk/net/step_limit.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "sdk/text/redact_token.hpp"
#include "sdk/tls/tls_config.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using Kind = SwitchboardError::Kind;

// Rounds down to whole milliseconds: 1.9 ms is reported as 1.
std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// What one step leaves for the next.
struct Walk {
  TracedSettings traced;
  Environment environment;
  // Set by check_settings unless its finding failed. The proxy, address, connection and tls steps
  // dereference it without a test.
  std::optional<ServerUrl> target{};
  std::optional<ProxyAddress> proxy{};
  // Filled by check_connection and used up by check_tls, which leaves it empty on both of its
  // paths.
  std::optional<ByteStream> transport{};
  // Made by check_sign_in; the agents, runners and stream steps dereference it untested, so they
  // may run only after it.
  std::optional<SwitchboardClient> client{};
  Directory directory{};
};

Trust trust_in_use() {
  if (tls_config()->fallback_roots) {
    return {Trust::Kind::BuiltInRoots, "the built-in public roots"};
  }
  return {platform::system_trust_is_windows() ? Trust::Kind::Windows : Trust::Kind::SystemFiles,
          platform::system_trust_source()};
}

asio::awaitable<std::expected<std::vector<std::string>, NetFailure>> resolve(std::string host,
                                                                             std::string port) {
  // The host and port are taken by value, so the coroutine owns them while it is suspended.
  // `as_tuple` makes a failed lookup an error code here, not an exception.
  asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [error, endpoints] =
      co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
  if (error) co_return std::unexpected(net_failure_of(error));
  std::vector<std::string> addresses;
  for (const auto& entry : endpoints) {
    std::string address = entry.endpoint().address().to_string();
    // The resolver may return one address in several entries. Entries A, A, B become A, B, in the
    // resolver's order.
    if (std::ranges::find(addresses, address) == addresses.end()) addresses.push_back(address);
  }
  co_return addresses;
}

asio::awaitable<std::expected<ByteStream, NetFailure>> open_transport(ServerUrl target) {
  co_return co_await connect_transport(target, shared_tls_context);
}

// The store's load, when nothing loaded it before, is part of this step's time.
asio::awaitable<std::expected<TlsFacts, NetFailure>> secure(ByteStream transport,
                                                            ServerUrl target) {
  auto stream = co_await secure_transport(std::move(transport), target, shared_tls_context);
  if (!stream) co_return std::unexpected(std::move(stream.error()));
  // A stream with no TLS handle has no certificate to read, so it is reported as a failure, not as
  // empty facts.
  if (SSL* tls_handle = stream->tls_handle()) co_return read_tls_facts(tls_handle);
  co_return std::unexpected(
      NetFailure{.kind = NetFailureKind::TlsOther, .text = "no TLS was spoken"});
}

// Opens the stream and reads until its hello; `facts` says how far it got.
asio::awaitable<bool> greet(SwitchboardClient client, std::shared_ptr<StreamFacts> facts) {
  // The loop below has no limit of its own: the caller's `within` ends the wait when no hello
  // comes.
  auto stream = co_await client.open_stream(std::nullopt);
  if (!stream) {
    facts->failure = std::move(stream.error());
    co_return false;
  }
  facts->opened = true;
  for (;;) {
    StreamMessage message = co_await stream->read();
    using Type = StreamMessage::Type;
    // A close frame decides by its code and reason, as the editor's run does: 4001 refuses the
    // token.
    if (message.type == Type::Close && message.close_code == 4001) {
      // The reason comes from the switchboard: the token is hidden in it, as the client does.
      facts->failure =
          SwitchboardError{.kind = Kind::Refused, .detail = std::move(message.payload)}.redacted(
              client.current_token());
      co_return false;
    }
    if (message.type == Type::Ended || message.type == Type::Close) {
      // Code 4001 has returned above, so a close here carries another code. Code 1000 with the
      // reason "bye" gives "the stream ended before its hello (close code 1000: bye)".
      std::string cause = "the stream ended before its hello";
      if (message.type == Type::Close) {
        cause += " (close code " + std::to_string(message.close_code);
        if (!message.payload.empty()) {
          cause += ": " + redact_token(std::move(message.payload), client.current_token());
        }
        cause += ")";
      }
      facts->failure = SwitchboardError{.kind = Kind::Stream, .detail = std::move(cause)};
      co_return false;
    }
    if (message.type != Type::Text && message.type != Type::Binary) continue;
    // Read as the stream task reads it.
    const auto frame = decode_frame(message.payload, client.current_token());
    // A frame that does not decode, or that decodes to something else, is passed over and reading
    // goes on.
    if (frame && frame->action == DecodedFrame::Action::Hello) co_return true;
  }
}

asio::awaitable<CheckResult> check_address(Walk& walk) {
  // The reference stays valid across the wait because the Walk lives in run_checks' own frame.
  const ServerUrl& host_of = walk.proxy ? walk.proxy->server : *walk.target;
  const auto start = Clock::now();
  const auto resolved = co_await within(step_limit, resolve(host_of.host, host_of.port));
  co_return address_finding(*walk.target, walk.proxy, resolved, since(start));
}

asio::awaitable<CheckResult> check_connection(Walk& walk) {
  const auto start = Clock::now();
  auto opened = co_await within(step_limit, open_transport(*walk.target));
  const auto took = since(start);
  // Keeps the three outcomes without the stream itself: empty when the limit passed, a void value
  // when connected, or the error. The stream goes into the walk for check_tls.
  Timed<std::expected<void, NetFailure>> connected;
  if (opened) {
    if (*opened) {
      walk.transport.emplace(std::move(**opened));
      connected.emplace();
    } else {
      connected.emplace(std::unexpected(std::move(opened->error())));
    }
  }
  co_return connection_finding(*walk.target, walk.proxy, connected, took);
}

asio::awaitable<CheckResult> check_tls(Walk& walk) {
  if (!walk.target->tls) {
    // A plain target has no handshake to make, so the transport is dropped unused.
    walk.transport.reset();
    co_return tls_finding(*walk.target, std::nullopt, {}, {});
  }
  const auto start = Clock::now();
  auto handshake = co_await within(step_limit, secure(std::move(*walk.transport), *walk.target));
  const auto took = since(start);
  // Moving out of the optional's value leaves the optional engaged, so it is emptied explicitly.
  walk.transport.reset();
  // The certificate's names come from the server.
  if (handshake && !*handshake && walk.traced.settings) {
    NetFailure& failure = handshake->error();
    failure.fact = redact_token(std::move(failure.fact), walk.traced.settings->token);
  }
  co_return tls_finding(*walk.target, handshake, took, trust_in_use());
}

asio::awaitable<CheckResult> check_sign_in(Walk& walk) {
  const Settings& settings = *walk.traced.settings;
  // Stays at its default unless the token came from a file. The path is copied into the callback,
  // so the callback does not depend on the walk.
  TokenReload reload_token;
  if (settings.token_file) {
    reload_token = [path = *settings.token_file] { return settings_file_token(path); };
  }
  // Strict: a 429 or a page in the way is reported at once, not waited out or read as empty.
  walk.client =
      SwitchboardClient::make(settings.url, settings.token, std::move(reload_token)).strict();
  // The clock starts after the client is made, so the time covers the request alone.
  const auto start = Clock::now();
  const auto me = co_await within(step_limit, walk.client->me());
  co_return sign_in_finding(me, since(start), walk.traced);
}

asio::awaitable<CheckResult> check_agents(Walk& walk) {
  const auto listing = co_await within(step_limit, walk.client->directory());
  // Only a listing that arrived in time and succeeded fills the directory; otherwise it stays
  // empty.
  if (listing && *listing) walk.directory.upsert_entries(**listing);
  co_return agents_finding(listing, walk.directory, walk.traced);
}

asio::awaitable<CheckResult> check_runners(Walk& walk) {
  const auto runners = co_await within(step_limit, walk.client->runners());
  // Uses the agents that check_agents stored, so it must come after that step.
  co_return runners_finding(walk.directory.agents(), runners, walk.traced);
}

asio::awaitable<CheckResult> check_stream(Walk& walk) {
  // Shared with greet, so what it recorded can still be read when the limit passes first, and work
  // that was given up still owns valid memory.
  auto facts = std::make_shared<StreamFacts>();
  const auto start = Clock::now();
  // An empty `greeted` means the limit passed. A false value is not a timeout: greet has then put
  // the reason in `facts->failure`.
  const auto greeted = co_await within(step_limit, greet(*walk.client, facts));
  co_return stream_finding(*facts, !greeted, since(start), walk.traced);
}

asio::awaitable<CheckResult> check_settings(Walk& walk) {
  const auto& settings = walk.traced.settings;
  const bool open =
      settings && settings->token_file && platform::readable_by_others(*settings->token_file);
  SettingsFacts facts;
  facts.token_file_open = open;
  const auto file = platform::read_small_file(walk.traced.trace.file_path, settings_file_limit);
  // The three bytes are the UTF-8 byte order mark. A read that gives nothing leaves this false.
  facts.file_has_byte_order_mark = file && file->starts_with("\xEF\xBB\xBF");
  facts.not_utf8 = variables_not_utf8(walk.environment);
  CheckResult finding = settings_finding(walk.traced, facts);
  if (finding.status != CheckStatus::Failed) {
    // Relies on settings_finding: any status but Failed must mean that the settings resolved and
    // their URL parses. `value()` throws on a URL that does not.
    walk.target = parse_server_url(settings->url, UrlKind::Http).value();
  }
  co_return finding;
}

asio::awaitable<CheckResult> check_proxy(Walk& walk) {
  Route route = proxy_route(*walk.target, walk.environment);
  walk.proxy = std::move(route.proxy);
  co_return std::move(route.finding);
}

struct StepRun {
  std::string_view name;
  asio::awaitable<CheckResult> (*run)(Walk&);
};

// Only maps names to functions; check_steps() sets the order. A step listed there needs an entry
// here under the same name, or run_step throws.
constexpr std::array step_runs{
    StepRun{"settings", check_settings}, StepRun{"proxy", check_proxy},
    StepRun{"address", check_address},   StepRun{"connection", check_connection},
    StepRun{"tls", check_tls},           StepRun{"sign-in", check_sign_in},
    StepRun{"agents", check_agents},     StepRun{"runners", check_runners},
    StepRun{"stream", check_stream},
};

asio::awaitable<CheckResult> run_step(std::string_view name, Walk& walk) {
  const auto step = std::ranges::find(step_runs, name, &StepRun::name);
  if (step == step_runs.end())
    throw std::logic_error("no check step is called " + std::string(name));
  co_return co_await step->run(walk);
}

}  // namespace

asio::awaitable<std::vector<CheckResult>> run_checks(TracedSettings traced, Environment environment,
                                                     std::string_view last_step,
                                                     WalkProgress progress) {
  Walk walk{std::move(traced), std::move(environment)};
  std::vector<CheckResult> results;
  for (const CheckStep& step : check_steps()) {
    // A skipped step's result is recorded like the others, so it counts when later steps are
    // judged. The waiting callback is called only for steps that really run.
    std::optional<CheckResult> found = skipped_for(step, results);
    if (!found) {
      progress.waiting(step.name);
      found = co_await run_step(step.name, walk);
    }
    progress.found(*found);
    results.push_back(std::move(*found));
    // Tested after the result is stored, so the last step is included. A name that matches no step
    // lets the walk go to the end.
    if (step.name == last_step) break;
  }
  co_return results;
}

bool styled_report() {
  // A dumb terminal shows escape sequences as they are.
  return platform::standard_output_is_terminal() &&
         !env_setting(platform::environment_variable, "NO_COLOR") &&
         platform::environment_variable("TERM") != "dumb";
}

std::vector<CheckResult> walk_to_the_switchboard(TracedSettings traced, std::string_view last_step,
                                                 WalkProgress progress) {
  // One thread, the caller's, runs all the handlers, as the hint of 1 tells the context.
  asio::io_context io(1);
  std::vector<CheckResult> results;
  asio::co_spawn(
      io,
      run_checks(std::move(traced), platform::environment_variable, last_step, std::move(progress)),
      [&](std::exception_ptr failure, std::vector<CheckResult> done) {
        // Work given up at a limit may still be queued: it is not waited for.
        io.stop();
        // Thrown from a handler, the exception leaves `io.run()` below and reaches this function's
        // caller.
        if (failure) std::rethrow_exception(failure);
        results = std::move(done);
      });
  // Blocks until the handler above has stopped the context, which is why that handler may capture
  // the locals by reference.
  io.run();
  return results;
}

}  // namespace ostrel
