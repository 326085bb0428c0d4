// open_stream against the local switchboard, and the messages an open stream yields.
#include "io_helpers.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = SwitchboardError::Kind;
using Type = StreamMessage::Type;

// The tests open streams to a simulated switchboard and steer it with control requests under
// /_sim/, which push messages, refuse a handshake, or close or drop the connection. They then read
// one message at a time and check its type, its payload and its place in the order. Opening and
// reading each run a coroutine to its end on the fixture's io_context, so what the simulator sends
// in between waits for the next read. An opened stream first yields a hello, which has to be read
// off before a test looks at the messages it pushed.
class OpenStream : public ::testing::Test {
 protected:
  std::expected<EventStream, SwitchboardError> open(const SwitchboardClient& client,
                                                    std::optional<std::int64_t> after = {}) {
    return test::run_coroutine(io_, client.open_stream(after));
  }
  StreamMessage read(EventStream& stream) { return test::run_coroutine(io_, stream.read()); }
  SwitchboardClient client(std::string token = "demo-token") {
    return SwitchboardClient::make(sim_.base_url(), std::move(token), nullptr);
  }
  Json control(std::string_view path, Json body) {
    return sim_.control("POST", path, std::move(body));
  }

  boost::asio::io_context io_;
  sim::Switchboard sim_;
};

TEST_F(OpenStream, ConnectsWithTheTokenAndTheResumePoint) {
  auto first = open(client());
  ASSERT_TRUE(first) << first.error().text();
  const auto hello = read(*first);
  ASSERT_EQ(hello.type, Type::Text);
  EXPECT_EQ(parse_json_text(hello.payload).value_or(nullptr).value("kind", ""), "hello");

  auto resumed = open(client(), 41);
  ASSERT_TRUE(resumed) << resumed.error().text();
  const Json requests = sim_.control("GET", "/_sim/log")["requests"];
  // The two handshakes are all the log may hold. Without a resume point the target has no query at
  // all, while 41 becomes after=41.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["target"], "/v1/stream");
  EXPECT_EQ(requests[1]["target"], "/v1/stream?after=41");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer demo-token");
}

// Only the body's error field gives a reason. Another field name, or a body that is not JSON,
// leaves the detail empty, but the kind is Refused all the same.
TEST_F(OpenStream, RefusedHandshakeIsRefusedWithTheBodysReason) {
  const std::pair<Json, std::string> cases[] = {
      {{{"body", {{"error", "token revoked"}}}}, "token revoked"},
      {{{"body", {{"reason", "token revoked"}}}}, ""},
      {{{"raw_body", "<html>no</html>"}}, ""},
  };
  for (const auto& [refusal, reason] : cases) {
    // Set again for each round, as a refusal does not linger: the handshake after the loop gets
    // the simulator's own reason, unknown token.
    control("/_sim/refuse-upgrade", refusal);
    const auto outcome = open(client());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::Refused);
    EXPECT_EQ(outcome.error().detail, reason);
  }
  const auto unknown = open(client("nobody"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "the switchboard refused the token: unknown token");
}

// Whatever fails for a reason other than a refused token has the kind Stream, so a caller can tell
// a bad token from a bad connection. A 403 belongs here even with an error in its body, and the
// detail names the status.
TEST_F(OpenStream, OtherFailuresAreStreamFailures) {
  control("/_sim/queue", {{"method", "GET"},
                          {"path", "/v1/stream"},
                          {"status", 403},
                          {"body", {{"error", "forbidden"}}}});
  const auto declined = open(client());
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().kind, Kind::Stream);
  EXPECT_NE(declined.error().detail.find("403"), std::string::npos) << declined.error().detail;

  const test::RefusingPort refusing;
  // A port that refuses connections, a scheme that is not supported and an address with a query of
  // its own all end in the same kind of failure.
  for (const std::string& address : {refusing.address(), std::string("ftp://127.0.0.1"),
                                     std::string("http://127.0.0.1:1?q=1")}) {
    const auto outcome = open(SwitchboardClient::make(address, "demo-token", nullptr));
    ASSERT_FALSE(outcome) << address;
    EXPECT_EQ(outcome.error().kind, Kind::Stream) << address;
  }

  // Written into a header as it stands, this token would end its line and begin a second header,
  // x-admin.
  const auto bad_token = open(client("demo\r\nx-admin: yes"));
  ASSERT_FALSE(bad_token);
  EXPECT_EQ(bad_token.error().kind, Kind::Stream);
  EXPECT_EQ(bad_token.error().detail, "the token is not a valid header value");

  const auto long_token = open(client(std::string(70000, 'a')));
  ASSERT_FALSE(long_token);
  EXPECT_EQ(long_token.error().kind, Kind::Stream);
  EXPECT_EQ(long_token.error().detail, "the token is too long to send");
}

TEST_F(OpenStream, SchemesIgnoreCaseAndRefusalsHideTheToken) {
  std::string shouting = sim_.base_url();
  // Replaces just the four letters of the scheme; the host and port stay as they were.
  shouting.replace(0, 4, "HTTP");
  EXPECT_TRUE(open(SwitchboardClient::make(shouting, "demo-token", nullptr)));

  control("/_sim/refuse-upgrade", {{"body", {{"error", "no such token: demo-token"}}}});
  const auto refused = open(client());
  ASSERT_FALSE(refused);
  // The server repeats the token in its reason, and the error text must show [token] in its place.
  EXPECT_EQ(refused.error().text(), "the switchboard refused the token: no such token: [token]");
}

TEST_F(OpenStream, MessagesComeInArrivalOrderWithControlFrames) {
  auto stream = open(client());
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(read(*stream).type, Type::Text);  // hello

  // All four are sent before the first of them is read, so the order below is the one the stream
  // itself keeps. Ping and close come out as messages of their own instead of being handled
  // silently.
  control("/_sim/push", {{"ping", "are you there"}});
  control("/_sim/push", {{"text", "not json"}});
  control("/_sim/push", {{"binary", "{\"kind\":\"x\"}"}});
  control("/_sim/close", {{"code", 4001}, {"reason", "token revoked"}});

  const auto ping = read(*stream);
  EXPECT_EQ(ping.type, Type::Ping);
  EXPECT_EQ(ping.payload, "are you there");
  const auto text = read(*stream);
  EXPECT_EQ(text.type, Type::Text);
  EXPECT_EQ(text.payload, "not json");
  const auto binary = read(*stream);
  EXPECT_EQ(binary.type, Type::Binary);
  EXPECT_EQ(binary.payload, "{\"kind\":\"x\"}");
  const auto close = read(*stream);
  EXPECT_EQ(close.type, Type::Close);
  EXPECT_EQ(close.close_code, 4001);
  EXPECT_EQ(close.payload, "token revoked");
  EXPECT_EQ(read(*stream).type, Type::Ended);
  // Reading past the end is allowed and gives Ended again instead of waiting or failing.
  EXPECT_EQ(read(*stream).type, Type::Ended);
}

// Smaller limits than the program's, so that the tests stay small.
constexpr MessageLimits small_limits{.kept = 1000, .read_past = 20000};

TEST_F(OpenStream, AMessageOverTheKeptLimitComesAsItsOutlineAndTheStreamGoesOn) {
  auto stream = open(client());
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(read(*stream).type, Type::Text);  // hello
  stream->set_message_limits(small_limits);

  // The text's 10000 bytes lie between the two limits: too many to keep, few enough to read past,
  // so the stream can go on to the next message.
  const Json frame{
      {"kind", "message"}, {"task", "task-9"}, {"body", {{"text", std::string(10000, 'z')}}}};
  // The simulator assigns the number and returns it. The frame above has none, yet the outline
  // must carry it.
  const auto seq = control("/_sim/push", {{"frame", frame}})["seq"].get<std::int64_t>();
  control("/_sim/push", {{"ping", "still there"}});
  control("/_sim/push", {{"binary", std::string(5000, ' ') + "[]"}});  // JSON, but no object
  control("/_sim/push", {{"text", "after"}});

  const auto too_large = read(*stream);
  EXPECT_EQ(too_large.type, Type::TooLarge);
  // The outline keeps the small top-level fields and leaves out the body, which made the message
  // too large.
  EXPECT_EQ(too_large.payload,
            compact_text(Json{{"kind", "message"}, {"seq", seq}, {"task", "task-9"}}));
  EXPECT_EQ(read(*stream).type, Type::Ping);
  const auto not_an_object = read(*stream);
  EXPECT_EQ(not_an_object.type, Type::TooLarge);
  EXPECT_EQ(not_an_object.payload, "");
  const auto after = read(*stream);
  EXPECT_EQ(after.type, Type::Text);
  EXPECT_EQ(after.payload, "after");
}

TEST_F(OpenStream, AMessageThatRunsOnPastTheReadPastLimitEndsTheStream) {
  auto stream = open(client());
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(read(*stream).type, Type::Text);  // hello
  stream->set_message_limits(small_limits);
  // The text alone is as long as the read-past limit, so reading stops before its closing quote.
  // The outline can still give seq and task because they stand ahead of the body.
  const std::string endless = R"({"seq":5,"task":"task-9","body":{"text":")" +
                              std::string(small_limits.read_past, 'z') + R"("}})";
  control("/_sim/push", {{"text", endless}});
  const auto cut = read(*stream);
  EXPECT_EQ(cut.type, Type::TooLarge);
  EXPECT_EQ(cut.payload, R"({"seq":5,"task":"task-9"})");  // what was read of it
  // Unlike a message between the limits, the rest of this one is not skipped, so nothing can
  // follow it.
  EXPECT_EQ(read(*stream).type, Type::Ended);
}

// Past the library's own default limit (16 MiB), which once failed the connection.
TEST_F(OpenStream, MessagesUpToTheProgramsLimitAreKept) {
  auto stream = open(client());
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(read(*stream).type, Type::Text);  // hello
  // 17 shifted left by 20 is 17,825,792 bytes, one MiB above that default.
  const std::string long_text(std::size_t(17) << 20, 'z');
  control("/_sim/push", {{"text", long_text}});
  const auto kept = read(*stream);
  EXPECT_EQ(kept.type, Type::Text);
  EXPECT_EQ(kept.payload.size(), long_text.size());
}

TEST_F(OpenStream, DroppedConnectionEndsTheStream) {
  auto stream = open(client());
  ASSERT_TRUE(stream) << stream.error().text();
  ASSERT_EQ(read(*stream).type, Type::Text);
  control("/_sim/drop", Json::object());
  // No close frame came first, so the loss shows as Ended alone, without a Close before it.
  EXPECT_EQ(read(*stream).type, Type::Ended);
  // The ended state has to move along with the stream, so that the new owner does not wait on a
  // dead connection.
  EventStream moved = std::move(*stream);
  EXPECT_EQ(read(moved).type, Type::Ended);
}

}  // namespace
}  // namespace ostrel
