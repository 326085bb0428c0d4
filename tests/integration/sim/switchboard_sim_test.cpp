// The local switchboard as its clients see it: resuming streams without loss or duplicates,
// queued answers, idempotent posting, scripts, stops, refusals and the end of streams.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/text/json_text.hpp"
#include "tools/switchboard-sim/switchboard.hpp"
#include "wait_until.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using ostrel::Json;
using ostrel::sim::Switchboard;
using namespace std::chrono_literals;

struct Response {
  unsigned status = 0;
  std::string content_type;
  std::string retry_after;
  std::string body;
  Json json() const { return ostrel::parse_json_text(body).value_or(Json("not JSON: " + body)); }
};

// One keep-alive HTTP connection, used synchronously from the test thread.
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port) : stream_(io_) {
    stream_.connect({asio::ip::address_v4::loopback(), port});
  }

  Response send(http::verb method, const std::string& target, const std::string& body = "",
                const std::string& token = "demo-token") {
    http::request<http::string_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (!token.empty()) request.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(stream_, request);
    http::response<http::string_body> response;
    http::read(stream_, buffer_, response);
    return {response.result_int(), std::string(response[http::field::content_type]),
            std::string(response["retry-after"]), response.body()};
  }

  Response get(const std::string& target, const std::string& token = "demo-token") {
    return send(http::verb::get, target, "", token);
  }
  Response post(const std::string& target, const Json& body) {
    return send(http::verb::post, target, body.dump());
  }

 private:
  asio::io_context io_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

// One event stream. Reads wait on the test thread for at most the given time; a read that
// times out stays pending and the next call goes on waiting for it.
class StreamClient {
 public:
  StreamClient(std::uint16_t port, const std::string& target,
               const std::string& token = "demo-token")
      : ws_(io_) {
    beast::get_lowest_layer(ws_).connect({asio::ip::address_v4::loopback(), port});
    ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
      request.set(http::field::authorization, "Bearer " + token);
    }));
    ws_.handshake(refusal_, "127.0.0.1", target, handshake_error_);
  }

  bool open() const { return !handshake_error_; }
  // The HTTP answer of a refused handshake.
  const websocket::response_type& refusal() const { return refusal_; }

  // The next message; nothing when none came in time or the stream ended (see ended()).
  std::optional<Json> next(std::chrono::milliseconds wait = 10s) {
    if (!reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
        reading_ = false;
        read_error_ = error;
        arrived_ = true;
      });
    }
    io_.restart();
    io_.run_for(wait);
    if (!arrived_) return std::nullopt;
    arrived_ = false;
    if (read_error_) return std::nullopt;
    Json frame = ostrel::parse_json_text(beast::buffers_to_string(buffer_.data())).value();
    buffer_.consume(buffer_.size());
    return frame;
  }

  // Frames up to and including the first whose "kind" is `kind`, or until a read fails.
  std::vector<Json> until(std::string_view kind) {
    std::vector<Json> frames;
    while (auto frame = next()) {
      frames.push_back(*frame);
      if (frame->value("kind", "") == kind) break;
    }
    return frames;
  }

  const beast::error_code& read_error() const { return read_error_; }
  const websocket::close_reason& close_reason() const { return ws_.reason(); }

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  websocket::response_type refusal_;
  beast::error_code handshake_error_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  bool arrived_ = false;
  beast::error_code read_error_;
};

std::string joined_deltas(const std::vector<Json>& frames) {
  std::string text;
  for (const auto& frame : frames) {
    if (frame["kind"] == "delta") text += frame["body"]["text"].get<std::string>();
  }
  return text;
}

class SwitchboardSim : public ::testing::Test {
 protected:
  Switchboard sim_{{.frame_delay = 1ms}};
  HttpClient http_{sim_.port()};

  StreamClient stream(const std::string& query = "") {
    return StreamClient(sim_.port(), "/v1/stream" + query);
  }
  std::int64_t push_frame(Json frame) {
    return sim_.control("POST", "/_sim/push", {{"frame", std::move(frame)}})["seq"];
  }
  std::string post_prompt(const std::string& agent, const std::string& text,
                          const std::string& key) {
    auto answer =
        http_.post("/v1/messages", {{"to", {agent}}, {"text", text}, {"idempotency_key", key}});
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return answer.json()["body"]["opens"][0]["task"];
  }
};

TEST_F(SwitchboardSim, ResumingAfterASeqReplaysTheKeptEventsThenTheLiveOnes) {
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(push_frame({{"kind", "note"}, {"n", i}}), i);

  auto resumed = stream("?after=1");
  auto fresh = stream();
  auto caught_up = stream("?after=3");
  EXPECT_EQ(*resumed.next(), Json({{"kind", "hello"}, {"seq", 3}}));
  EXPECT_EQ(*resumed.next(), Json({{"kind", "note"}, {"n", 2}, {"seq", 2}}));
  EXPECT_EQ(*resumed.next(), Json({{"kind", "note"}, {"n", 3}, {"seq", 3}}));
  EXPECT_EQ(*fresh.next(), Json({{"kind", "hello"}, {"seq", 3}}));
  EXPECT_EQ(*caught_up.next(), Json({{"kind", "hello"}, {"seq", 3}}));

  EXPECT_EQ(push_frame({{"kind", "note"}, {"n", 4}}), 4);
  const Json live{{"kind", "note"}, {"n", 4}, {"seq", 4}};
  EXPECT_EQ(*resumed.next(), live);
  EXPECT_EQ(*fresh.next(), live);
  EXPECT_EQ(*caught_up.next(), live);
  EXPECT_EQ(sim_.control("GET", "/_sim/streams"),
            Json({{"open", 3}, {"upgrades", 3}, {"sending", 0}, {"held_back", 0}, {"playing", 0}}));
}

// Reconnects again and again while a script streams without pause (so that events are
// published while a new stream is between its upgrade and its first frame): every event
// arrives exactly once, in order.
TEST_F(SwitchboardSim, ReconnectingWhileEventsFlowLosesAndRepeatsNothing) {
  constexpr std::size_t deltas = 3000;
  sim_.control("POST", "/_sim/script",
               {{"deltas", deltas}, {"steps", false}, {"frame_delay_ms", 0}});
  std::vector<std::int64_t> seqs;
  std::string task;
  bool closed = false;
  auto consume = [&](StreamClient& client, std::size_t most) {
    while (seqs.size() < most) {
      auto frame = client.next();
      if (!frame) return;
      if ((*frame)["kind"] == "hello") continue;
      EXPECT_EQ((*frame)["task"], task);
      seqs.push_back((*frame)["seq"]);
      closed = (*frame)["kind"] == "message";
      if (closed) return;
    }
  };
  {
    auto first = stream();
    const std::int64_t start = (*first.next())["seq"];
    task = post_prompt("a-scribe", "count", "k-1");
    seqs.push_back(start);
    consume(first, 40);
  }
  // The hello's seq, the deltas and the closing message.
  const std::size_t expected = deltas + 2;
  for (std::size_t round = 0; round < 40 && !closed; ++round) {
    auto again = stream("?after=" + std::to_string(seqs.back()));
    consume(again, seqs.size() + 150);
  }
  ASSERT_EQ(seqs.size(), expected);
  for (std::size_t i = 1; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seqs[i - 1] + 1) << i;
}

TEST_F(SwitchboardSim, QueuedAnswersAreServedInOrderBeforeTheNormalOne) {
  sim_.control("POST", "/_sim/queue",
               {{"method", "GET"},
                {"path", "/v1/me"},
                {"status", 429},
                {"headers", {{"retry-after", "0"}}},
                {"body", {{"error", "slow down"}}},
                {"times", 2}});
  sim_.control(
      "POST", "/_sim/queue",
      {{"method", "GET"}, {"path", "/v1/me"}, {"status", 500}, {"raw_body", "<h1>no</h1>"}});
  sim_.control("POST", "/_sim/queue",
               {{"method", "GET"}, {"path", "/v1/me"}, {"body", nullptr}, {"delay_ms", 20}});
  EXPECT_THROW(
      sim_.control("POST", "/_sim/queue",
                   {{"method", "GET"}, {"path", "/v1/me"}, {"headers", {{"x", "a\r\nb"}}}}),
      std::invalid_argument);

  struct Expected {
    unsigned status;
    std::string retry_after;
    std::string body;
  };
  const std::vector<Expected> expected{
      {429, "0", R"({"error":"slow down"})"},
      {429, "0", R"({"error":"slow down"})"},
      {500, "", "<h1>no</h1>"},
      {200, "", "null"},
      {200, "", R"({"person":{"handle":"ada","id":"p-ada","name":"Ada Lovelace"}})"},
  };
  for (const auto& want : expected) {
    const auto got = http_.get("/v1/me?attempt=1");
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.retry_after, want.retry_after);
    EXPECT_EQ(got.body, want.body);
  }

  const Json log = sim_.control("GET", "/_sim/log")["requests"];
  ASSERT_EQ(log.size(), expected.size());
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["target"], "/v1/me?attempt=1");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer demo-token");
  EXPECT_EQ(log[0]["body"], "");
  sim_.control("DELETE", "/_sim/log");
  EXPECT_EQ(sim_.control("GET", "/_sim/log")["requests"].size(), 0u);
}

TEST_F(SwitchboardSim, PostingIsIdempotentAndEachTaskPlaysTheFriendlyScriptOnce) {
  auto events = stream();
  ASSERT_TRUE(events.next());  // hello
  const Json message{{"to", {"a-scribe"}}, {"text", "what is 2+2?"}, {"idempotency_key", "s1-1"}};
  const auto first = http_.post("/v1/messages", message);
  const auto repeated = http_.post("/v1/messages", message);
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(repeated.body, first.body);
  EXPECT_EQ(first.json()["body"]["opens"], Json::parse(R"([{"task":"task-1"}])"));
  EXPECT_EQ(first.json()["body"]["text"], "what is 2+2?");
  EXPECT_EQ(post_prompt("a-quill", "next", "s1-2"), "task-2");
  EXPECT_EQ(http_.post("/v1/messages", {{"to", {"p-grace"}}, {"text", "hi"}}).status, 404u);

  std::vector<Json> frames = events.until("message");
  auto second_task = events.until("message");
  frames.insert(frames.end(), second_task.begin(), second_task.end());
  EXPECT_FALSE(events.next(300ms)) << "a repeated post must start nothing";

  std::vector<Json> task_one;
  for (const auto& frame : frames) {
    if (frame["task"] == "task-1") task_one.push_back(frame);
  }
  std::vector<std::string> shape;
  for (const auto& frame : task_one) {
    shape.push_back(
        frame["kind"].get<std::string>() +
        (frame["kind"] == "step" ? ":" + frame["body"]["type"].get<std::string>() : ""));
  }
  EXPECT_EQ(shape, (std::vector<std::string>{"step:plan", "delta", "delta", "delta",
                                             "step:tool_call", "step:tool_call_update", "delta",
                                             "delta", "delta", "message"}));
  const Json& closing = task_one.back()["body"];
  EXPECT_EQ(closing["closes"], "task-1");
  EXPECT_EQ(closing["text"], joined_deltas(task_one));
  EXPECT_NE(closing["text"].get<std::string>().find("what is 2+2?"), std::string::npos);
}

TEST_F(SwitchboardSim, StoppingATaskClosesItWithWhatWasStreamedUnlessIgnored) {
  for (const std::string mode : {"close", "ignore"}) {
    SCOPED_TRACE(mode);
    sim_.control("POST", "/_sim/script",
                 {{"deltas", 50}, {"steps", false}, {"frame_delay_ms", 20}, {"stop_mode", mode}});
    auto events = stream();
    ASSERT_TRUE(events.next());  // hello
    const std::string task = post_prompt("a-scribe", "long", "stop-" + mode);
    std::vector<Json> streamed{*events.next(), *events.next()};
    // The id travels percent-encoded in its path segment.
    const auto stop = http_.post(
        "/v1/tasks/" + task.substr(0, 4) + "%2D" + task.substr(5) + "/stop", Json::object());
    EXPECT_EQ(stop.status, 200u);
    EXPECT_EQ(stop.body, "{}");
    std::vector<Json> after_stop;
    while (auto frame = events.next(300ms)) after_stop.push_back(*frame);
    while (!after_stop.empty() && after_stop.front()["kind"] == "delta") {
      streamed.push_back(after_stop.front());  // sent before the stop arrived
      after_stop.erase(after_stop.begin());
    }
    if (mode == "close") {
      ASSERT_EQ(after_stop.size(), 1u);
      EXPECT_EQ(after_stop[0]["body"],
                Json({{"closes", task}, {"stopped", true}, {"text", joined_deltas(streamed)}}));
    } else {
      EXPECT_EQ(after_stop.size(), 0u);
    }
  }
  EXPECT_EQ(http_.post("/v1/tasks/task-99/stop", Json::object()).body,
            R"({"error":"no such task"})");
}

TEST_F(SwitchboardSim, UnknownTokensAndRefusedUpgradesAreAnsweredWith401) {
  const auto refused = http_.get("/v1/directory", "other");
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.body, R"({"error":"unknown token"})");
  StreamClient stranger(sim_.port(), "/v1/stream", "other");
  EXPECT_FALSE(stranger.open());
  EXPECT_EQ(stranger.refusal().result_int(), 401u);
  EXPECT_EQ(stranger.refusal().body(), R"({"error":"unknown token"})");

  sim_.control("POST", "/_sim/refuse-upgrade", {{"body", {{"error", "revoked"}}}});
  auto refused_once = stream();
  EXPECT_EQ(refused_once.refusal().body(), R"({"error":"revoked"})");
  EXPECT_TRUE(stream().open());

  sim_.control("POST", "/_sim/tokens", {{"accept", {"t2"}}});
  EXPECT_EQ(http_.get("/v1/me").status, 401u);
  EXPECT_EQ(http_.get("/v1/me", "t2").status, 200u);
  sim_.control("POST", "/_sim/reset");
  EXPECT_EQ(http_.get("/v1/me").status, 200u);
  EXPECT_EQ(http_.get("/v1/nothing-here").body, R"({"error":"not found"})");
}

TEST_F(SwitchboardSim, ScriptsOfAnAwayRunnerWaitUntilItIsBack) {
  auto events = stream();
  ASSERT_TRUE(events.next());  // hello
  const std::string task = post_prompt("a-pixel", "are you there?", "away-1");
  EXPECT_FALSE(events.next(200ms)) << "the attic runner is away";
  sim_.control("POST", "/_sim/runners",
               {{"runner", {{"id", "r-attic"}, {"name", "attic-runner"}, {"here", true}}}});
  const auto frames = events.until("message");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["body"]["closes"], task);
}

TEST_F(SwitchboardSim, CloseSendsItsCodeAndDropEndsWithoutACloseFrame) {
  auto closed = stream();
  ASSERT_TRUE(closed.next());  // hello
  EXPECT_EQ(sim_.control("POST", "/_sim/close", {{"code", 4001}, {"reason", "token revoked"}}),
            Json({{"streams", 1}}));
  EXPECT_FALSE(closed.next());
  EXPECT_EQ(closed.read_error(), websocket::error::closed);
  EXPECT_EQ(closed.close_reason().code, 4001);
  EXPECT_EQ(closed.close_reason().reason, "token revoked");

  auto dropped = stream();
  ASSERT_TRUE(dropped.next());  // hello
  const auto seq = push_frame({{"kind", "last"}});
  sim_.control("POST", "/_sim/drop");
  EXPECT_EQ((*dropped.next())["seq"], seq) << "frames queued before the drop still go out";
  EXPECT_FALSE(dropped.next());
  EXPECT_NE(dropped.read_error(), websocket::error::closed);
  EXPECT_EQ(dropped.close_reason().code, 0);

  EXPECT_TRUE(ostrel::test::wait_until(
      [&] { return sim_.control("GET", "/_sim/streams")["open"] == 0; }, 1s));
}

// The server goes away with a stream open and a script half played: clean, and the client
// sees its stream end.
TEST(SwitchboardSimLifetime, StopsWithStreamsAndScriptsRunning) {
  auto sim = std::make_unique<Switchboard>(ostrel::sim::Options{.frame_delay = 50ms});
  StreamClient events(sim->port(), "/v1/stream");
  ASSERT_TRUE(events.next());  // hello
  HttpClient http(sim->port());
  EXPECT_EQ(http.post("/v1/messages", {{"to", {"a-scribe"}}, {"text", "hi"}}).status, 200u);
  EXPECT_TRUE(events.next());
  sim.reset();
  while (events.next()) {
  }
  EXPECT_TRUE(events.read_error());
}

}  // namespace
