// get_json/post_json against the local switchboard: statuses, 429 retries, token refresh.
#include "agent/session/settings.hpp"
#include "broken_answers.hpp"
#include "io_helpers.hpp"
#include "sdk/net/network_limits.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "temp_dir.hpp"
#include "tools/switchboard-sim/switchboard.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace ostrel {
namespace {

using Kind = SwitchboardError::Kind;
using Outcome = std::expected<Json, SwitchboardError>;
using namespace std::chrono_literals;

class Requests : public ::testing::Test {
 protected:
  Outcome get(const SwitchboardClient& client, std::string path = "/v1/me") {
    return test::run_coroutine(io_, client.get_json(std::move(path)));
  }
  SwitchboardClient client(std::string token = "demo-token",
                           std::optional<std::filesystem::path> token_file = std::nullopt) {
    TokenReload reload;
    if (token_file) reload = [path = token_file->string()] { return settings_file_token(path); };
    return SwitchboardClient::make(sim_.base_url(), std::move(token), std::move(reload));
  }
  void queue(Json reply) { sim_.control("POST", "/_sim/queue", std::move(reply)); }
  Json logged() { return sim_.control("GET", "/_sim/log")["requests"]; }
  void clear_log() { sim_.control("DELETE", "/_sim/log"); }
  // Waits (on this thread) until the switchboard has received `count` requests.
  void await_logged(std::size_t count) {
    test::wait_until([&] { return logged().size() >= count; }, std::chrono::seconds(5));
  }
  std::string settings(std::string_view token) {
    return std::string(R"({"person_token":")") + std::string(token) + "\"}";
  }

  boost::asio::io_context io_;
  sim::Switchboard sim_;
  test::TempDir dir_;
};

TEST_F(Requests, StatusesBecomeErrorsCarryingTheSwitchboardsReason) {
  struct Case {
    Json reply;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      // The token came from the environment (no token file): refused at once.
      {{{"status", 401}, {"body", {{"error", "unknown token"}}}},
       Kind::Refused,
       "the switchboard refused the token: unknown token"},
      {{{"status", 401}, {"raw_body", ""}}, Kind::Refused, "the switchboard refused the token: "},
      {{{"status", 500}, {"body", {{"error", "database down"}}}},
       Kind::Status,
       "500 database down"},
      {{{"status", 404}, {"raw_body", "<html><body>Not Found</body></html>"}},
       Kind::Status,
       "404 "},
      {{{"status", 403}, {"body", {{"error", "not yours"}}}}, Kind::Status, "403 not yours"},
      // Redirects are not followed.
      {{{"status", 302},
        {"headers", {{"location", "/v1/directory"}}},
        {"body", {{"error", "moved"}}}},
       Kind::Status,
       "302 moved"},
  };
  const auto plain = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    clear_log();
    Json reply = c.reply;
    reply["method"] = "GET";
    reply["path"] = "/v1/me";
    queue(reply);
    const auto outcome = get(plain);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, c.kind);
    EXPECT_EQ(outcome.error().text(), c.text);
    EXPECT_EQ(logged().size(), 1u);
  }
}

TEST_F(Requests, ForbiddenIsNotARefusalAndRefreshesNothing) {
  const auto with_file = client("demo-token", dir_.write("settings.json", settings("file-token")));
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"status", 403}});
  const auto outcome = get(with_file);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Kind::Status);
  EXPECT_EQ(outcome.error().status, 403);
  EXPECT_EQ(logged().size(), 1u);
  EXPECT_EQ(with_file.current_token(), "demo-token");
}

// A body cut short or grown past the limit is a failure of its own, whatever the status: never
// an empty body (a 200 read as JSON null) or a part of one.
TEST_F(Requests, BodiesCutShortOrTooLargeAreTransportFailures) {
  const std::pair<test::BrokenAnswers::Body, std::string> cases[] = {
      {test::BrokenAnswers::Body::CutShort, "the switchboard's answer was cut short"},
      {test::BrokenAnswers::Body::Endless, "the switchboard's answer is larger than 64 MiB"},
      {test::BrokenAnswers::Body::EndlessChunks, "the switchboard's answer is larger than 64 MiB"},
  };
  for (const auto& [body, cause] : cases) {
    SCOPED_TRACE(cause);
    const test::BrokenAnswers server(body);
    const auto outcome = get(SwitchboardClient::make(server.address(), "demo-token", nullptr));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::Transport);
    EXPECT_EQ(outcome.error().detail, cause);
  }
  // A body just within the limit is read whole.
  const std::string large(answer_body_limit - 2, 'z');
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"status", 200}, {"body", large}});
  const auto whole = get(client());
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->get_ref<const std::string&>().size(), large.size());
}

TEST_F(Requests, SuccessBodiesAreJsonOrNull) {
  const std::pair<Json, Json> cases[] = {
      {{{"status", 200}, {"body", {{"a", 1}}}}, {{"a", 1}}},
      {{{"status", 201}, {"raw_body", "[1,2]"}}, {1, 2}},
      {{{"status", 200}, {"raw_body", ""}}, nullptr},
      {{{"status", 200}, {"raw_body", "not json"}}, nullptr},
      {{{"status", 204}}, nullptr},
  };
  const auto plain = client();
  for (const auto& [reply, body] : cases) {
    SCOPED_TRACE(reply.dump());
    Json queued = reply;
    queued["method"] = "GET";
    queued["path"] = "/v1/me";
    queue(queued);
    const auto outcome = get(plain);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(*outcome, body);
  }
}

TEST_F(Requests, SendTheTokenAndACompactJsonBodyAndNothingElseOfTheirOwn) {
  const auto plain = client();
  const auto me = get(plain);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_TRUE(me->contains("person"));

  queue({{"method", "POST"}, {"path", "/v1/messages"}, {"body", {{"id", "m1"}}}});
  const Json body = {{"to", "agent-1"}, {"text", "héllo\n"}, {"idempotency_key", "k-1"}};
  const auto posted = test::run_coroutine(io_, plain.post_json("/v1/messages", body));
  ASSERT_TRUE(posted) << posted.error().text();
  EXPECT_EQ(*posted, Json({{"id", "m1"}}));

  const Json requests = logged();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["target"], "/v1/me");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer demo-token");
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["target"], "/v1/messages");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer demo-token");
  EXPECT_EQ(requests[1]["headers"]["content-type"], "application/json");
  EXPECT_EQ(requests[1]["body"], R"({"idempotency_key":"k-1","text":"héllo\n","to":"agent-1"})");
  for (const auto& request : requests) {
    EXPECT_FALSE(request["headers"].contains("user-agent"));
    EXPECT_FALSE(request["headers"].contains("idempotency-key"));
  }
}

TEST_F(Requests, TrailingSlashesOfTheAddressAreRemoved) {
  const auto slashed = SwitchboardClient::make(sim_.base_url() + "//", "demo-token", nullptr);
  EXPECT_EQ(slashed.base_url(), sim_.base_url());
  ASSERT_TRUE(get(slashed));
  EXPECT_EQ(logged()[0]["target"], "/v1/me");
}

TEST_F(Requests, TooManyRequestsIsRetriedUntilAnAnswer) {
  for (int i = 0; i < 2; ++i) {
    queue({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 429},
           {"headers", {{"retry-after", "0"}}}});
  }
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"body", {{"third", true}}}});
  const auto outcome = get(client());
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(*outcome, Json({{"third", true}}));
  EXPECT_EQ(logged().size(), 3u);
}

TEST_F(Requests, FiveTooManyRequestsInARowGiveTheFifthAnswer) {
  for (int i = 1; i <= 5; ++i) {
    queue({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 429},
           {"headers", {{"retry-after", "0"}}},
           {"body", {{"error", "slow down " + std::to_string(i)}}}});
  }
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"body", {{"sixth", true}}}});
  const auto outcome = get(client());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Kind::Status);
  EXPECT_EQ(outcome.error().text(), "429 slow down 5");
  EXPECT_EQ(logged().size(), 5u);
}

TEST_F(Requests, RefusedTokenIsReplacedFromTheSettingsFile) {
  const auto with_file = client("old-token", dir_.write("settings.json", settings("demo-token")));
  const auto outcome = get(with_file);
  ASSERT_TRUE(outcome) << outcome.error().text();
  const Json requests = logged();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer old-token");
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer demo-token");
  EXPECT_EQ(with_file.current_token(), "demo-token");
}

// The second refusal is answered slowly; meanwhile the file gains a token the switchboard would
// accept. Reading the file again would turn the refusal into a success.
TEST_F(Requests, SecondRefusalIsReturnedWithoutReadingTheFileAgain) {
  const auto file = dir_.write("settings.json", settings("file-token"));
  const auto with_file = client("old-token", file);
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"status", 401}});
  queue({{"method", "GET"},
         {"path", "/v1/me"},
         {"status", 401},
         {"delay_ms", 400},
         {"body", {{"error", "still unknown"}}}});
  std::thread file_writer([&] {
    await_logged(2);
    dir_.write("settings.json", settings("demo-token"));
  });
  const auto outcome = get(with_file);
  file_writer.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "the switchboard refused the token: still unknown");
  const Json requests = logged();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer file-token");
}

// While the refusal is on its way, another copy of the client replaces the token and the file
// then changes again: the request must be repeated with the cell's token, not the file's.
TEST_F(Requests, RefusalAfterAnotherCopyReplacedTheTokenUsesTheCell) {
  const auto file = dir_.write("settings.json", settings("demo-token"));
  const auto with_file = client("old-token", file);
  const auto stream_task_copy = with_file;
  queue({{"method", "GET"}, {"path", "/v1/me"}, {"status", 401}, {"delay_ms", 400}});
  std::thread other_user([&] {
    await_logged(1);
    EXPECT_TRUE(stream_task_copy.refresh_token("old-token"));
    dir_.write("settings.json", settings("file-token"));
  });
  const auto outcome = get(with_file);
  other_user.join();
  ASSERT_TRUE(outcome) << outcome.error().text();
  const Json requests = logged();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer demo-token");
}

TEST_F(Requests, TokenThatIsNotAHeaderValueIsRefusedBeforeSending) {
  const std::string tokens[] = {"demo\r\nx-admin: yes", "demo-token\n", std::string("de\0mo", 5)};
  for (const auto& token : tokens) {
    const auto bad = client(token);
    const auto outcome = get(bad);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, Kind::Transport);
    EXPECT_EQ(outcome.error().detail, "the token is not a valid header value");
    EXPECT_EQ(outcome.error().text().find("demo"), std::string::npos);
  }
  EXPECT_TRUE(logged().empty());
}

TEST_F(Requests, ValuesTooLongForAHeaderAreTransportFailures) {
  const auto long_token = get(client(std::string(70000, 'a')));
  ASSERT_FALSE(long_token);
  EXPECT_EQ(long_token.error().kind, Kind::Transport);
  EXPECT_EQ(long_token.error().detail, "the token is too long to send");
  const auto long_host = get(
      SwitchboardClient::make("http://" + std::string(70000, 'h') + ":1", "demo-token", nullptr));
  ASSERT_FALSE(long_host);
  EXPECT_EQ(long_host.error().kind, Kind::Transport);
  EXPECT_EQ(long_host.error().detail, "the address's host is too long to send");
  EXPECT_TRUE(logged().empty());
}

TEST_F(Requests, ServerTextsNeverCarryTheToken) {
  queue({{"method", "GET"},
         {"path", "/v1/me"},
         {"status", 401},
         {"body", {{"error", "unknown token Bearer demo-token (demo-token)"}}}});
  queue({{"method", "GET"},
         {"path", "/v1/runners"},
         {"status", 500},
         {"body", {{"error", "demo-token is broken"}}}});
  const auto refused = get(client());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "the switchboard refused the token: unknown token Bearer [token] ([token])");
  const auto failed = get(client(), "/v1/runners");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "500 [token] is broken");
}

TEST_F(Requests, AddressesWithAQueryOrAFragmentAreRefused) {
  for (const std::string suffix : {"?q=1", "/#top", "/api?"}) {
    const auto outcome =
        get(SwitchboardClient::make(sim_.base_url() + suffix, "demo-token", nullptr));
    ASSERT_FALSE(outcome) << suffix;
    EXPECT_EQ(outcome.error().kind, Kind::Transport);
    EXPECT_EQ(outcome.error().detail, "an address with a query or a fragment is not supported");
  }
  // Schemes ignore case.
  std::string shouting = sim_.base_url();
  shouting.replace(0, 4, "HTTP");
  EXPECT_TRUE(get(SwitchboardClient::make(shouting, "demo-token", nullptr)));
  EXPECT_EQ(logged().size(), 1u);
}

TEST_F(Requests, UnreachableOrUnusableAddressesAreTransportFailures) {
  const test::RefusingPort refusing;
  const std::string addresses[] = {refusing.address(), "not an address", "ftp://127.0.0.1",
                                   "http://127.0.0.1:99999"};
  for (const auto& address : addresses) {
    const auto outcome = get(SwitchboardClient::make(address, "demo-token", nullptr));
    ASSERT_FALSE(outcome) << address;
    EXPECT_EQ(outcome.error().kind, Kind::Transport) << address;
    EXPECT_FALSE(outcome.error().detail.empty()) << address;
  }
  // A path that would change the request line is refused too.
  const auto outcome = get(client(), "/v1/me HTTP/1.1\r\nx-injected: 1\r\n\r\nGET /v1/me");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, Kind::Transport);
  EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace ostrel
