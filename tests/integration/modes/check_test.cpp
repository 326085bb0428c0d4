// `ostrel-acp --check` walking to the local switchboard: every step ok, and each kind of failure
// stopping the walk at the right step, with the steps after it skipped.
#include "agent/editor/initialize.hpp"
#include "broken_answers.hpp"
#include "io_helpers.hpp"
#include "modes_fixture.hpp"
#include "sim_streams.hpp"
#include "terminal_child.hpp"
#include "tools/connect-proxy/connect_proxy.hpp"
#include "tools/switchboard-sim/switchboard.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>

#include <algorithm>
#include <cctype>

#include <sys/socket.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using Statuses = std::vector<std::pair<std::string, std::string>>;

const std::vector<std::string> step_names = {"settings", "proxy",  "address", "connection", "tls",
                                             "sign-in",  "agents", "runners", "stream"};

// The expected statuses: `failed` fails, the steps before it as given (ok unless named in
// `others`), the steps that need it skipped.
Statuses walk_failing_at(const std::string& failed,
                         std::map<std::string, std::string> others = {}) {
  const std::map<std::string, std::vector<std::string>> needs = {
      {"proxy", {"settings"}}, {"address", {"proxy"}}, {"connection", {"address"}},
      {"tls", {"connection"}}, {"sign-in", {"tls"}},   {"agents", {"sign-in"}},
      {"runners", {"agents"}}, {"stream", {"sign-in"}}};
  Statuses out;
  std::map<std::string, std::string> seen;
  for (const auto& name : step_names) {
    std::string status = others.contains(name) ? others[name] : "ok";
    if (name == failed) status = "failed";
    if (needs.contains(name)) {
      for (const auto& needed : needs.at(name)) {
        if (seen[needed] == "failed" || seen[needed] == "skipped") status = "skipped";
      }
    }
    seen[name] = status;
    out.emplace_back(name, status);
  }
  return out;
}

// A loopback port whose accept queue is full: connections to it are neither accepted nor
// refused, as with an address a firewall drops packets for.
class BlackHole {
 public:
  BlackHole() : listener_(io_) {
    namespace ip = boost::asio::ip;
    listener_.open(ip::tcp::v4());
    listener_.bind({ip::make_address("127.0.0.1"), 0});
    ::listen(listener_.native_handle(), 0);
    // Connected by the system call itself: Asio's connect would wait out the refused SYNs
    // of the second filler (over two minutes) even on a non-blocking socket.
    const auto endpoint = listener_.local_endpoint();
    for (auto& filler : fillers_) {
      filler.emplace(io_);
      filler->open(ip::tcp::v4());
      filler->non_blocking(true);
      ::connect(filler->native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    }
  }
  std::string address() const {
    return "http://127.0.0.1:" + std::to_string(listener_.local_endpoint().port());
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor listener_;
  std::array<std::optional<boost::asio::ip::tcp::socket>, 2> fillers_;
};

class Check : public CommandTest {
 protected:
  Json check_json(std::map<std::string, std::string> environment,
                  std::vector<std::string> extra = {}, std::optional<int> expected_status = 1) {
    std::vector<std::string> arguments{"--check", "--json"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run = run_command(arguments, std::move(environment), working_.path());
    EXPECT_EQ(run.status, expected_status) << run.output;
    EXPECT_EQ(run.output.find(secret_token), std::string::npos) << run.output;
    EXPECT_TRUE(run.output.ends_with("}\n")) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    auto report = parse_json_text(run.output);
    EXPECT_TRUE(report) << run.output;
    return report.value_or(Json::object());
  }

  static std::string detail_of(const Json& report, const std::string& step) {
    for (const auto& check : report["checks"]) {
      if (check["name"] == step)
        return check.value("detail", "") + " | " + check.value("advice", "");
    }
    return {};
  }

  std::unique_ptr<sim::Switchboard> tls_switchboard(const std::string& host, int days = 30) {
    const auto certificate = authority().issue(host, days);
    auto sim = std::make_unique<sim::Switchboard>(
        sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
    accept_secret(*sim);
    return sim;
  }

  static void accept_secret(sim::Switchboard& sim) {
    sim.control("POST", "/_sim/tokens", {{"accept", {secret_token}}});
  }
};

TEST_F(Check, EveryStepOkOverTlsWithAPrivateAuthority) {
  auto sim = tls_switchboard("localhost");
  auto environment = trusting();
  environment["OSTREL_URL"] = sim->base_url();
  environment["OSTREL_TOKEN"] = secret_token;
  environment["OSTREL_AGENT"] = "scribe";

  const Json report = check_json(environment, {}, 0);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["version"], program_version);
  // In the demo organisation @pixel's runner is away: a warning, not a failure.
  EXPECT_EQ(statuses(report), walk_failing_at("", {{"runners", "warning"}}));
  EXPECT_NE(detail_of(report, "tls").find("issued by CN=ostrel check"), std::string::npos)
      << detail_of(report, "tls");
  EXPECT_NE(detail_of(report, "tls")
                .find(is_windows_program()
                          ? "Windows' certificate store"
                          : "the system store (file " + authority().certificate().string()),
            std::string::npos)
      << detail_of(report, "tls");
  EXPECT_NE(detail_of(report, "sign-in").find("signed in as @ada (Ada Lovelace)"),
            std::string::npos);
  EXPECT_NE(detail_of(report, "agents").find("the default agent is @scribe"), std::string::npos);
  EXPECT_NE(detail_of(report, "runners").find("Waiting for @pixel's runner"), std::string::npos);
  EXPECT_NE(
      detail_of(report, "settings")
          .find("token of " + std::to_string(secret_token.size()) + " bytes (from OSTREL_TOKEN)"),
      std::string::npos);

  // The same walk for a person: one line per step, plain when output is no terminal.
  const auto lines = run_command({"--check"}, environment, working_.path());
  EXPECT_EQ(lines.status, 0);
  EXPECT_TRUE(lines.output.starts_with("ok      settings   address " + sim->base_url()))
      << lines.output;
  EXPECT_NE(lines.output.find("\nok      stream     opened, and its hello arrived in "),
            std::string::npos);
  EXPECT_EQ(lines.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(lines.output.find(secret_token), std::string::npos);
}

TEST_F(Check, EachFailureStopsTheWalkAtItsStep) {
  sim::Switchboard plain;
  accept_secret(plain);
  const RefusingPort nothing_listens;
  const auto settings_file = files_.write("settings.json", R"({"person_token":"not-the-token"})");
  const auto open_file =
      files_.write("shared.json", R"({"person_token":")" + secret_token + R"("})");
  std::filesystem::permissions(open_file, std::filesystem::perms(0644));
  std::filesystem::permissions(settings_file, std::filesystem::perms(0600));

  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> arguments;
    Statuses expected;
    std::string step, detail_part;
    std::optional<int> status = 1;
  };
  const Case cases[] = {
      {"no address",
       {},
       {},
       walk_failing_at("settings"),
       "settings",
       "no switchboard address: set OSTREL_URL or pass --url"},
      {"no token",
       {{"OSTREL_URL", plain.base_url()}},
       {},
       walk_failing_at("settings"),
       "settings",
       "no token: set OSTREL_TOKEN to a person's token"},
      {"token refused, from the environment",
       {{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", "not-the-token"}},
       {},
       walk_failing_at("sign-in", {{"tls", "warning"}}),
       "sign-in",
       "the switchboard refused the token: unknown token | the token in OSTREL_TOKEN"},
      {"token refused, from the settings file",
       {{"OSTREL_URL", plain.base_url()}},
       {"--config", settings_file.string()},
       walk_failing_at("sign-in", {{"tls", "warning"}}),
       "sign-in",
       "the token saved in " + settings_file.string() + " was refused"},
      {"nothing listening",
       {{"OSTREL_URL", nothing_listens.address()}, {"OSTREL_TOKEN", secret_token}},
       {},
       walk_failing_at("connection"),
       "connection",
       "nothing listens at 127.0.0.1:"},
      {"a token file others can read",
       {},
       {"--url", plain.base_url(), "--config", open_file.string()},
       walk_failing_at("", {{"settings", is_windows_program() ? "ok" : "warning"},
                            {"tls", "warning"},
                            {"runners", "warning"}}),
       "settings",
       is_windows_program() ? "" : "chmod 600 " + open_file.string(),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json report = check_json(c.environment, c.arguments, c.status);
    EXPECT_EQ(statuses(report), c.expected);
    EXPECT_EQ(report["ok"], c.status == 0);
    EXPECT_NE(detail_of(report, c.step).find(c.detail_part), std::string::npos)
        << detail_of(report, c.step);
  }
}

TEST_F(Check, AnAddressFromTheWorkingDirectoryWithATokenFromElsewhereIsAWarning) {
  sim::Switchboard plain;
  accept_secret(plain);
  working_.write(".ostrel.json", R"({"url":")" + plain.base_url() + R"("})");
  const Json report = check_json({{"OSTREL_TOKEN", secret_token}}, {}, 0);
  EXPECT_EQ(
      statuses(report),
      walk_failing_at("", {{"settings", "warning"}, {"tls", "warning"}, {"runners", "warning"}}));
  EXPECT_NE(detail_of(report, "settings")
                .find("set OSTREL_URL, or name your own settings file with OSTREL_CONFIG"),
            std::string::npos);
}

// On a terminal each step shows as it finishes and the one that waits shows while it waits;
// a closing line counts what needs a look.
TEST_F(Check, OnATerminalEachStepShowsAsItFinishes) {
  if (program_is_launched()) GTEST_SKIP() << "a POSIX terminal";
  sim::Switchboard plain;
  accept_secret(plain);
  plain.control("POST", "/_sim/queue",
                {{"method", "GET"},
                 {"path", "/v1/runners"},
                 {"body", {{"runners", Json::array()}}},
                 {"delay_ms", 1500}});
  auto environment = home_environment(files_.path());
  environment.insert(
      {{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", secret_token}, {"NO_COLOR", "1"}});
  TerminalChild person({"--check"}, environment);
  const std::string& waiting = person.shown_until("waiting runners");
  EXPECT_NE(waiting.find("ok      sign-in"), std::string::npos) << waiting;
  EXPECT_EQ(waiting.find("runners    every agent"), std::string::npos) << waiting;
  const std::string& shown = person.shown_until("failures");
  EXPECT_NE(shown.find("\rok      runners    every agent's runner is here"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("1 warning, no failures"), std::string::npos) << shown;
  const auto status = person.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// The mistakes people make, each with the advice it needs, chosen by the failure's kind.
TEST_F(Check, TheAdviceFitsTheMistake) {
  sim::Switchboard plain;
  accept_secret(plain);
  const auto tls = tls_switchboard("localhost");
  const RefusingPort nothing_listens;
  const std::string plain_port = std::to_string(plain.port());
  const std::string tls_port = std::to_string(tls->port());
  const std::string page = "<!doctype html><title>Sign in to the network</title>";
  const auto answer_me = [&](Json answer) {
    answer["method"] = "GET";
    answer["path"] = "/v1/me";
    plain.control("POST", "/_sim/queue", answer);
  };
  const auto with = [&](std::map<std::string, std::string> environment) {
    environment.try_emplace("OSTREL_URL", plain.base_url());
    environment.try_emplace("OSTREL_TOKEN", secret_token);
    return environment;
  };
  auto trusted = trusting();
  trusted["OSTREL_URL"] = "http://localhost:" + tls_port;

  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::function<void()> arrange;
    std::string step, status, said;
  } cases[] = {
      {"https:// to a plain switchboard",
       with({{"OSTREL_URL", "https://127.0.0.1:" + plain_port}}),
       {},
       "tls",
       "failed",
       "does not speak TLS: the handshake got no TLS answer | the server speaks plain HTTP at that "
       "address: try "
       "http://127.0.0.1:" +
           plain_port},
      {"http:// to a TLS switchboard",
       with(trusted),
       {},
       "sign-in",
       "failed",
       "if it uses TLS, use https://localhost:" + tls_port},
      {"moved", with({}),
       [&] {
         answer_me({{"status", 301}, {"headers", {{"Location", "https://sb.example/v1/me"}}}});
       },
       "sign-in", "failed", "the switchboard moved: use https://sb.example as its address"},
      {"a server error with a page", with({}),
       [&] {
         answer_me({{"status", 500}, {"raw_body", page}, {"content_type", "text/html"}});
       },
       "sign-in", "failed",
       "the switchboard answered a server error (500) | the switchboard has a fault of its own"},
      {"asked to slow down", with({}),
       [&] {
         answer_me({{"status", 429}, {"headers", {{"retry-after", "30"}}}, {"times", 5}});
       },
       "sign-in", "failed",
       "the switchboard asks to slow down (429 Too Many Requests) | too many requests came from "
       "here: try again when it asks (retry-after: 30)"},
      {"a login page in the way", with({}),
       [&] {
         answer_me({{"raw_body", page}, {"content_type", "text/html; charset=utf-8"}});
       },
       "sign-in", "failed",
       "the answer is an HTML page (text/html; charset=utf-8), not the switchboard's JSON | a "
       "login portal or single sign-on stands in the way"},
      {"a proxy variable for the other scheme",
       with({{"HTTPS_PROXY", "http://127.0.0.1:1"}}),
       {},
       "proxy",
       "ok",
       "https_proxy is set but applies to https:// addresses"},
      {"nothing listens",
       with({{"OSTREL_URL", nothing_listens.address()}}),
       {},
       "connection",
       "failed",
       "nothing listens at 127.0.0.1:"},
      {"an address that is no URL",
       with({{"OSTREL_URL", "http://[::1"}}),
       {},
       "settings",
       "failed",
       "the address cannot be used: it is not written as a URL"},
      {"a bare % in the proxy's password",
       with({{"OSTREL_URL", "http://switchboard.test:" + plain_port},
             {"HTTP_PROXY", "http://ada:50%off@127.0.0.1:1"}}),
       {},
       "proxy",
       "failed",
       "in the user or password that is not followed by two hexadecimal digits: write it as %25"},
      // The program's own words keep their letters; the switchboard's text is another's, and the
      // token is hidden in it wherever it appears.
      {"a one-letter token",
       with({{"OSTREL_TOKEN", "o"}}),
       {},
       "sign-in",
       "failed",
       "the switchboard refused the token: unkn[token]wn t[token]ken | the token in OSTREL_TOKEN "
       "is wrong, expired or revoked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    const Json report = check_json(c.environment, {}, c.status == "ok" ? 0 : 1);
    std::string said = detail_of(report, c.step);
    // Windows' variables ignore case: there the lower-case name, looked up first, finds it.
    if (c.step == "proxy") {
      std::ranges::transform(said, said.begin(),
                             [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("is it running?"), std::string::npos) << said;
    for (const auto& check : report["checks"]) {
      EXPECT_EQ(check.value("advice", "").find("[token]"), std::string::npos) << check;
      if (check["name"] == c.step) {
        EXPECT_EQ(check["status"], c.status);
      } else {
        EXPECT_EQ(check.value("detail", "").find("[token]"), std::string::npos) << check;
      }
    }
    plain.control("POST", "/_sim/reset", Json::object());
    accept_secret(plain);
  }
}

// The editor passes over a broken settings file without a word; --check names what is wrong.
TEST_F(Check, TheSettingsFilesMistakesAreNamed) {
  const auto file = files_.path() / "settings.json";
  const struct {
    const char* name;
    std::optional<std::string> contents;  // absent: no file at all
    std::string named;                    // what the settings step says
  } cases[] = {
      {"a trailing comma", "{\"url\": \"http://127.0.0.1:1\",\n \"person_token\": \"t\",\n}",
       "it is not JSON: parse error at line 3, column 1"},
      {"a file that is not there", std::nullopt, file.string() + " (it does not exist)"},
      {"token for person_token", R"({"url":"http://127.0.0.1:1","token":"t"})",
       R"("token" is not a setting; did you mean "person_token"?)"},
      {"a number as the token", R"({"url":"http://127.0.0.1:1","person_token":12345})",
       R"("person_token" holds a number, not text in quotes, so it is not used)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.contents) files_.write("settings.json", *c.contents);
    const Json report = check_json({{"OSTREL_CONFIG", file.string()}});
    EXPECT_EQ(report["checks"][0]["status"], "failed");
    EXPECT_NE(detail_of(report, "settings").find(c.named), std::string::npos)
        << detail_of(report, "settings");
  }
  // The program's own run still passes over it and answers as before.
  files_.write("settings.json", R"({"url":"http://127.0.0.1:1","token":"t"})");
  ChildProcess editor({.environment = {{"OSTREL_CONFIG", file.string()}}});
  editor.write_line(R"({"jsonrpc":"2.0","id":1,"method":"session/new","params":{}})");
  EXPECT_EQ(
      editor.read_line(),
      R"({"error":{"code":-32603,"message":"no token: set OSTREL_TOKEN to a person's token"},"id":1,"jsonrpc":"2.0"})");
}

TEST_F(Check, TlsFailuresNameTheTrustThatJudged) {
  auto for_another_name = tls_switchboard("switchboard.example");
  auto expiring = tls_switchboard("localhost", 2);
  auto trusted = trusting();
  // For a Linux program: a store that holds another authority only.
  TempDir other_files;
  const TestAuthority other(other_files.path(), "another authority");
  std::map<std::string, std::string> untrusting =
      is_windows_program()
          ? std::map<std::string, std::string>{}
          : std::map<std::string, std::string>{{"SSL_CERT_FILE", other.certificate().string()},
                                               {"SSL_CERT_DIR", empty_.path().string()}};
  TempDir untrusted_files;
  const TestAuthority unknown(untrusted_files.path(),
                              "unknown authority " + std::to_string(::getpid()));
  const auto unknown_certificate = unknown.issue("localhost", 30);
  sim::Switchboard untrusted_sim(sim::Options{.cert_file = unknown_certificate.cert_file,
                                              .key_file = unknown_certificate.key_file});

  const auto with = [](std::map<std::string, std::string> environment, const std::string& url) {
    environment["OSTREL_URL"] = url;
    environment["OSTREL_TOKEN"] = secret_token;
    return environment;
  };
  const std::string port = std::to_string(for_another_name->port());
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    Statuses expected;
    std::string detail_part;
    int status;
  } cases[] = {
      {"untrusted authority", with(untrusting, untrusted_sim.base_url()), walk_failing_at("tls"),
       "certificate verify failed", 1},
      {"certificate for another name", with(trusted, "https://localhost:" + port),
       walk_failing_at("tls"),
       "the certificate is for switchboard.example, not localhost | use a name the switchboard's "
       "certificate carries",
       1},
      {"expiring within 14 days", with(trusted, expiring->base_url()),
       walk_failing_at("", {{"tls", "warning"}, {"runners", "warning"}}),
       "it expires within 14 days", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json report = check_json(c.environment, {}, c.status);
    EXPECT_EQ(statuses(report), c.expected);
    EXPECT_NE(detail_of(report, "tls").find(c.detail_part), std::string::npos)
        << detail_of(report, "tls");
  }
}

TEST_F(Check, AProxyThatRefusesTheCredentialsStopsTheConnection) {
  sim::Switchboard plain;
  accept_secret(plain);
  proxy::ConnectProxy proxy(
      {.credentials = "ada:right-pw", .hosts = {{"switchboard.test", "127.0.0.1"}}});
  const std::string proxy_url = "http://ada:pw-s3cr3t@127.0.0.1:" + std::to_string(proxy.port());
  const Json report =
      check_json({{"OSTREL_URL", "http://switchboard.test:" + std::to_string(plain.port())},
                  {"OSTREL_TOKEN", secret_token},
                  {"HTTP_PROXY", proxy_url}});
  EXPECT_EQ(statuses(report), walk_failing_at("connection"));
  // Windows' variables ignore case, so there the lower-case name, looked up first, finds it.
  std::string proxy_detail = detail_of(report, "proxy");
  std::ranges::transform(proxy_detail, proxy_detail.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(proxy_detail.find("through the proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                              " (from http_proxy)"),
            std::string::npos)
      << detail_of(report, "proxy");
  EXPECT_NE(detail_of(report, "address").find("the proxy resolves switchboard.test"),
            std::string::npos);
  EXPECT_NE(detail_of(report, "connection").find("refused the credentials"), std::string::npos)
      << detail_of(report, "connection");
  EXPECT_EQ(report.dump().find("pw-s3cr3t"), std::string::npos);
}

TEST_F(Check, TheStreamsUpgradeRefused) {
  sim::Switchboard plain;
  accept_secret(plain);
  plain.control("POST", "/_sim/queue",
                {{"method", "GET"},
                 {"path", "/v1/stream"},
                 {"status", 403},
                 {"body", {{"error", "blocked"}}}});
  const Json report =
      check_json({{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", secret_token}});
  EXPECT_EQ(statuses(report),
            walk_failing_at("stream", {{"tls", "warning"}, {"runners", "warning"}}));
  EXPECT_NE(detail_of(report, "stream").find("WebSocket upgrades"), std::string::npos)
      << detail_of(report, "stream");
}

// A 200 whose body is cut short, or never ends, is no answer: the token is not blamed for it.
TEST_F(Check, AnAnswerCutShortOrTooLargeFailsTheSignInAsSuch) {
  const std::pair<BrokenAnswers::Body, std::string> cases[] = {
      {BrokenAnswers::Body::CutShort, "the switchboard's answer was cut short"},
      {BrokenAnswers::Body::Endless, "the switchboard's answer is larger than 64 MiB"},
  };
  for (const auto& [body, cause] : cases) {
    SCOPED_TRACE(cause);
    const BrokenAnswers server(body);
    const Json report =
        check_json({{"OSTREL_URL", server.address()}, {"OSTREL_TOKEN", secret_token}});
    EXPECT_EQ(statuses(report), walk_failing_at("sign-in", {{"tls", "warning"}}));
    const std::string detail = detail_of(report, "sign-in");
    EXPECT_TRUE(detail.starts_with(cause)) << detail;
    EXPECT_EQ(detail.find("not a person's"), std::string::npos) << detail;
  }
}

// A close frame that arrives before the hello is reported as it arrives, by its code and reason,
// even when the switchboard then keeps the connection open; not as a missing hello at the limit.
TEST_F(Check, ACloseFrameBeforeTheHelloIsReportedAsItArrives) {
  const std::string reason(123, 'r');
  const std::pair<int, std::string> cases[] = {
      {4001, "the switchboard refused the token: " + reason},
      {1008, "the stream ended before its hello (close code 1008: " + reason + ")"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    sim::Switchboard plain;
    accept_secret(plain);
    plain.control("POST", "/_sim/hello", {{"mode", "omit"}});
    ChildProcess check(
        {.arguments = {"--check", "--json"},
         .environment = {{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", secret_token}},
         .working_directory = working_.path()});
    ASSERT_TRUE(wait_until([&] { return open_streams(plain) == 1; }, 60s));
    const auto closed = std::chrono::steady_clock::now();
    plain.control("POST", "/_sim/mute", {{"send_close", {{"code", code}, {"reason", reason}}}});
    const std::string output = check.read_all(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);
    EXPECT_EQ(check.wait(), 1);
    const auto report = parse_json_text(output);
    ASSERT_TRUE(report) << output;
    EXPECT_EQ(statuses(*report),
              walk_failing_at("stream", {{"tls", "warning"}, {"runners", "warning"}}));
    EXPECT_NE(detail_of(*report, "stream").find(text), std::string::npos)
        << detail_of(*report, "stream");
  }
}

// What the editor's run ignores for its bytes is named so: a settings file that starts with a
// byte-order mark, and an OSTREL_TOKEN that is not UTF-8 (not "no token").
TEST_F(Check, SettingsIgnoredForTheirBytesAreNamedSo) {
  sim::Switchboard plain;
  accept_secret(plain);
  const auto marked = files_.write("settings.json", "\xEF\xBB\xBF{\"agent\":\"scribe\"}");
  const Json with_mark =
      check_json({{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", secret_token}},
                 {"--config", marked.string()}, 0);
  EXPECT_EQ(statuses(with_mark)[0], (std::pair<std::string, std::string>{"settings", "warning"}));
  EXPECT_NE(detail_of(with_mark, "settings")
                .find("it starts with a byte-order mark, so it is ignored as a whole"),
            std::string::npos)
      << detail_of(with_mark, "settings");

  if (is_windows_program()) return;  // Windows hands the program its variables as UTF-16
  const Json bad_token =
      check_json({{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", "tok\xff"}});
  EXPECT_EQ(statuses(bad_token), walk_failing_at("settings"));
  const std::string detail = detail_of(bad_token, "settings");
  EXPECT_TRUE(detail.starts_with("OSTREL_TOKEN is set, but not to UTF-8 text")) << detail;
}

// The two slow cases: each ends at its step's 10-second limit, not later.
TEST_F(Check, AStreamWithoutHelloFailsAtItsLimit) {
  sim::Switchboard plain;
  accept_secret(plain);
  plain.control("POST", "/_sim/hello", {{"mode", "omit"}});
  const Json report =
      check_json({{"OSTREL_URL", plain.base_url()}, {"OSTREL_TOKEN", secret_token}});
  EXPECT_EQ(statuses(report),
            walk_failing_at("stream", {{"tls", "warning"}, {"runners", "warning"}}));
  EXPECT_NE(detail_of(report, "stream").find("no hello arrived within 10 seconds"),
            std::string::npos);
}

TEST_F(Check, ABlackHoledAddressFailsAtItsLimit) {
  const BlackHole hole;
  const auto run = run_command({"--check", "--json"},
                               {{"OSTREL_URL", hole.address()}, {"OSTREL_TOKEN", secret_token}},
                               working_.path());
  EXPECT_EQ(run.status, 1);
  const auto report = parse_json_text(run.output);
  ASSERT_TRUE(report) << run.output;
  EXPECT_EQ(statuses(*report), walk_failing_at("connection"));
  EXPECT_NE(run.output.find("within 10 seconds"), std::string::npos);
  EXPECT_LT(run.took, 40s);
}

TEST_F(Check, UsageErrorsExitWithTwo) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check", "--verbose"},
        {"--check", "--url"},
        {"--setup", "--json"}}) {
    const auto run = run_command(arguments, {}, working_.path());
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.output, "");
  }
}

TEST_F(Check, HelpNamesTheModesAndReadsNothing) {
  const auto run =
      run_command({"--help", "--check"}, {{"OSTREL_URL", "http://127.0.0.1:1"}}, working_.path());
  EXPECT_EQ(run.status, 0);
  for (const char* part :
       {"--version", "--check", "--setup", "--help", "OSTREL_CONFIG", "README"}) {
    EXPECT_NE(run.output.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace ostrel::test
