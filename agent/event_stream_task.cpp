/*
 * Runs one coroutine that opens the stream, reads it until it ends and picks the next step from
 * how it ended. The resume point lives outside the loop, so each new connection is opened with
 * what earlier ones left there. A refused token, met on opening or by a close, takes a separate
 * path that waits for a different token.
 */
#include "agent/event_stream_task.hpp"

#include "agent/stream_frames.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace ostrel {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Dropped leads to a pause and a reconnect, Refused to a token refresh, ReceiverGone to the end of
// the task.
enum class ReadEnd { Dropped, Refused, ReceiverGone };

asio::awaitable<void> pause(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  // as_tuple returns a timer error as a value, so a cancelled wait does not throw out of the
  // pause.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Reads one open stream until it ends; a 4001 close stores its reason in `refusal`.
asio::awaitable<ReadEnd> read_stream(EventStream& stream, StreamTaskLinks& links,
                                     std::optional<std::int64_t>& resume_point,
                                     std::optional<std::string>& refusal) {
  for (;;) {
    StreamMessage message = co_await stream.read();
    if (message.type == StreamMessage::Type::Close && message.close_code == 4001) {
      refusal = std::move(message.payload);
      co_return ReadEnd::Refused;
    }
    const auto text = message_text(message);
    if (!text) co_return ReadEnd::Dropped;
    // Checked on each text message, since frames that are not forwarded never try a send that
    // would reveal the missing receiver.
    if (!links.events.receiver_alive()) co_return ReadEnd::ReceiverGone;
    auto frame = parse_json_text(*text);
    if (!frame) continue;
    switch (apply_frame(*frame, resume_point)) {
      case FrameAction::Hello:
        // The result is ignored: the stream goes on when nobody listens for the connection any
        // more.
        links.connected.send(true);
        break;
      case FrameAction::ActorChanged:
        if (auto entry = parse_entry((*frame)["body"])) links.directory->upsert_entry(std::move(*entry));
        break;
      case FrameAction::Forward:
        if (!links.events.send(std::move(*frame))) co_return ReadEnd::ReceiverGone;
        break;
    }
  }
}

asio::awaitable<void> run_event_stream(StreamTaskLinks links) {
  std::optional<std::int64_t> resume_point;
  for (;;) {
    // Noted before opening, so refresh_token is later told which token this attempt started with.
    const std::string used_token = links.client.current_token();
    std::optional<std::string> refusal;
    auto opened = co_await links.client.open_stream(resume_point);
    if (opened) {
      if (co_await read_stream(*opened, links, resume_point, refusal) == ReadEnd::ReceiverGone) {
        co_return;
      }
    } else if (opened.error().kind == SwitchboardError::Kind::Refused) {
      refusal = std::move(opened.error().detail);
    }

    if (!refusal) {
      // Nobody left to hand events to (a sign-in that gave up): do not reconnect for ever.
      if (!links.events.receiver_alive()) co_return;
      co_await pause(1s);
      if (!links.events.receiver_alive()) co_return;
      continue;
    }
    // With a new token the loop reconnects at once, with neither a pause nor a reported refusal.
    if (links.client.refresh_token(used_token)) continue;
    // Sent once, before the polling below, so a long wait for a new token does not repeat the
    // refusal every second.
    if (!links.events.send(StreamRefusal{std::move(*refusal)})) co_return;
    if (!links.client.can_reload_token()) co_return;
    while (!links.client.refresh_token(used_token)) {
      co_await pause(1s);
      if (!links.events.receiver_alive()) co_return;
    }
  }
}

}  // namespace

void start_event_stream_task(const asio::any_io_executor& workers, StreamTaskLinks links) {
  // The strand runs the coroutine's steps one at a time even if the workers have several threads.
  // The coroutine owns the links, so its end destroys both senders and closes their channels.
  asio::co_spawn(asio::make_strand(workers), run_event_stream(std::move(links)), asio::detached);
}

}  // namespace ostrel
