// session/new and the agent option, through the built program against the local switchboard.
#include "agent_session.hpp"
#include "broken_answers.hpp"
#include "sim_streams.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

// The end of the refusal when the token came from the environment; a token from the settings file
// gets different advice.
const std::string env_advice = "Give ostrel-acp a new one and start it again.";

Json option_of(const Json& result) { return result["configOptions"][0]; }

// Keeps the order in which the choices are offered, so comparing the result checks the sorting
// too.
std::vector<std::string> option_values(const Json& option) {
  std::vector<std::string> out;
  for (const auto& choice : option["options"]) out.push_back(choice["value"]);
  return out;
}

// The first session/new signs in with three requests in a fixed order; the second reuses that
// sign-in and sends none.
TEST(SignIn, MeThenStreamThenDirectoryAndOnlyOnce) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const Json first = agent.response_to(agent.request("session/new"));
  ASSERT_TRUE(first.contains("result")) << first;
  const std::string id = first["result"]["sessionId"];
  // The last part of the id numbers the chats within one run of the program.
  EXPECT_TRUE(id.starts_with("ostrel-") && id.ends_with("-1")) << id;
  EXPECT_EQ(logged_routes(sim),
            (std::vector<std::string>{"GET /v1/me", "GET /v1/stream", "GET /v1/directory"}));
  const auto me = logged(sim, "GET", "/v1/me");
  EXPECT_EQ(me[0]["headers"]["authorization"], "Bearer demo-token");
  // The agent Quill comes before pixel because sorting is by bytes: an uppercase Q (0x51) is lower
  // than a lowercase p (0x70). "none" always stands first while no agent is chosen.
  EXPECT_EQ(
      option_values(option_of(first["result"])),
      (std::vector<std::string>{"none", "a-quill", "a-pixel", "a-scribe"}));  // handle byte order

  const Json second = agent.response_to(agent.request("session/new"));
  const std::string second_id = second["result"]["sessionId"];
  // The same id with its final 1 replaced by 2, so both chats share the part that stands for the
  // run.
  EXPECT_EQ(second_id, id.substr(0, id.size() - 1) + "2");
  EXPECT_EQ(logged_routes(sim).size(), 3u);  // no request for the second chat
}

// Each row spoils one answer of the sign-in, compares the whole error text, and then signs in
// again on the same program.
TEST(SignIn, FailuresSayWhatWentWrong) {
  struct Case {
    const char* name;
    Json queued;  // one queued response, or null
    // Where the token is kept decides the advice at the end of a refusal: a restart for the
    // environment, a new entry for the file.
    bool settings_file_token;
    std::string message;
  };
  const Case cases[] = {
      {"refused env token",
       Json{{"method", "GET"},
            {"path", "/v1/me"},
            {"status", 401},
            {"body", {{"error", "revoked"}}}},
       false,
       "could not sign in to the switchboard: the switchboard refused the token: revoked. " +
           env_advice},
      {"refused file token",
       Json{{"method", "GET"}, {"path", "/v1/me"}, {"status", 401}, {"raw_body", ""}}, true,
       "could not sign in to the switchboard: the switchboard refused the token: . Save a new one "
       "as person_token "
       "in .ostrel.json, as `ostrel rotate` does while the old one still works, and send the "
       "prompt again."},
      {"not a person",
       Json{
           {"method", "GET"}, {"path", "/v1/me"}, {"status", 200}, {"body", {{"person", nullptr}}}},
       false, "that token is not a person's; an editor talks to agents as a person"},
      {"no person member",
       Json{{"method", "GET"}, {"path", "/v1/me"}, {"status", 200}, {"raw_body", "[]"}}, false,
       "that token is not a person's; an editor talks to agents as a person"},
      {"directory fails",
       Json{{"method", "GET"},
            {"path", "/v1/directory"},
            {"status", 500},
            {"body", {{"error", "db down"}}}},
       false, "500 db down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Switchboard sim;
    // Queued before the program starts, and used up by the first attempt, which is why the second
    // one below can succeed.
    sim.control("POST", "/_sim/queue", c.queued);
    test::TempDir dir;
    std::map<std::string, std::string> env;
    std::string token = "demo-token";
    if (c.settings_file_token) {
      dir.write(".ostrel.json", R"({"person_token":"demo-token"})");
      // Nothing may compete with the file's token here, or the refusal would carry the advice for
      // the environment.
      token.clear();
    }
    AgentSession agent(sim, env, {}, token, dir.path());
    EXPECT_EQ(AgentSession::error_text(agent.response_to(agent.request("session/new"))), c.message);
    // The slot stays empty: the next attempt signs in again from /v1/me and succeeds.
    EXPECT_FALSE(agent.new_session().empty());
    // One request from the failed attempt and one from the good one. This holds for the directory
    // row too: a failure in the last step repeats the sign-in from its first.
    EXPECT_EQ(logged(sim, "GET", "/v1/me").size(), 2u);
  }
}

// The certificate store is the one file a TLS switchboard needs and a plain one never does. Here
// it is a copy of the test's authority whose every opening the kernel reports (inotify).
class WatchedStore {
 public:
  WatchedStore(const std::filesystem::path& dir, const std::filesystem::path& authority)
      : path_(dir / "store.pem") {
    // The copy has to be made before the watch is added, otherwise writing it would count as an
    // opening.
    std::filesystem::copy_file(authority, path_);
    // Non-blocking, so that looking without a waiting event returns at once; close-on-exec keeps
    // the descriptor out of the programs the test starts.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || ::inotify_add_watch(watch_, path_.c_str(), IN_OPEN) < 0) {
      throw std::runtime_error("inotify failed");
    }
  }
  // The descriptor has one owner, and a copy would close it a second time.
  WatchedStore(const WatchedStore&) = delete;
  WatchedStore& operator=(const WatchedStore&) = delete;
  ~WatchedStore() { ::close(watch_); }
  const std::filesystem::path& path() const { return path_; }
  // Whether the store was opened since the last look.
  bool opened() const {
    // The kernel writes inotify_event records into this buffer, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    // Reading removes the events, so the next call reports only later openings. With none waiting
    // the read returns -1, which counts as not opened.
    return ::read(watch_, events, sizeof events) > 0;
  }

 private:
  std::filesystem::path path_;
  int watch_ = -1;
};

// Both halves run the program with the same trust settings, so the scheme of the switchboard is
// what makes the difference.
TEST(SignIn, OnlyATlsSwitchboardOpensTheCertificateStore) {
  if (is_windows_program()) GTEST_SKIP() << "Windows keeps its trust in the system";
  test::TempDir files;
  const TestAuthority authority(files.path());
  const WatchedStore store(files.path(), authority.certificate());
  const std::map<std::string, std::string> trust{{"SSL_CERT_FILE", store.path().string()},
                                                 {"SSL_CERT_DIR", files.path().string()}};
  {
    // A full chat, with sign-in, a choice of agent and a prompt, so the check covers more than the
    // first request. The block ends the program before the store is looked at.
    sim::Switchboard plain;
    AgentSession agent(plain, trust);
    const std::string session = agent.new_session();
    agent.response_to(
        agent.request("session/set_config_option",
                      Json{{"sessionId", session}, {"configId", "agent"}, {"value", "a-scribe"}}));
    EXPECT_EQ(agent.response_to(agent.request(
                  "session/prompt", text_prompt(session, "hello")))["result"]["stopReason"],
              "end_turn");
  }
  EXPECT_FALSE(store.opened());

  const auto certificate = authority.issue("localhost");
  sim::Switchboard secure(
      sim::Options{.cert_file = certificate.cert_file, .key_file = certificate.key_file});
  AgentSession agent(secure, trust);
  EXPECT_FALSE(agent.new_session().empty());
  // This also proves that the watch works, without which the negative result above would mean
  // little.
  EXPECT_TRUE(store.opened());
}

// A person member of false is accepted; the failure table shows that null or a missing member is
// not.
TEST(SignIn, PersonFalsePassesAndUnreachableSwitchboardIsNamed) {
  sim::Switchboard sim;
  sim.control(
      "POST", "/_sim/queue",
      Json{{"method", "GET"}, {"path", "/v1/me"}, {"status", 200}, {"body", {{"person", false}}}});
  AgentSession agent(sim);
  EXPECT_FALSE(agent.new_session().empty());

  // Started without a switchboard, at a loopback port where nothing is expected to listen.
  ChildProcess lost({.environment = {{"OSTREL_URL", "http://127.0.0.1:1"}, {"OSTREL_TOKEN", "t"}}});
  lost.write_line(R"({"id":1,"method":"session/new"})");
  const auto line = lost.read_line();
  ASSERT_TRUE(line);
  // Searches for the beginning only, since the cause after the colon comes from the failed
  // connection and may differ between systems.
  EXPECT_NE(line->find("could not sign in to the switchboard: could not reach the switchboard (is "
                       "it running?): "),
            std::string::npos)
      << *line;
}

// A 200 whose body is cut short, or grows past the limit, fails as such: the token is not blamed.
TEST(SignIn, AnAnswerCutShortOrTooLargeIsNoAnswer) {
  // Both servers do begin an answer, so the text must name what was wrong with it instead of
  // blaming the person's token.
  const std::pair<BrokenAnswers::Body, std::string> cases[] = {
      {BrokenAnswers::Body::CutShort, "the switchboard's answer was cut short"},
      {BrokenAnswers::Body::Endless, "the switchboard's answer is larger than 64 MiB"},
  };
  for (const auto& [body, cause] : cases) {
    SCOPED_TRACE(cause);
    const BrokenAnswers server(body);
    ChildProcess agent(
        {.environment = {{"OSTREL_URL", server.address()}, {"OSTREL_TOKEN", "a-person-token"}}});
    agent.write_line(R"({"id":1,"method":"session/new"})");
    // The endless body has to pass 64 MiB before it is given up, which takes longer than an
    // ordinary answer.
    const auto line = agent.read_line(30s);
    ASSERT_TRUE(line);
    // The quote added after the cause is the one that closes the JSON string, so nothing may
    // follow the cause in the message.
    EXPECT_NE(line->find("could not sign in to the switchboard: could not reach the switchboard "
                         "(is it running?): " +
                         cause + "\""),
              std::string::npos)
        << *line;
  }
}

// The switchboard accepts the stream but leaves out its hello, so the sign-in has to end on its
// own time limit.
TEST(SignIn, GivesUpWhenHelloNeverComesAndTriesAgainLater) {
  sim::Switchboard sim;
  sim.control("POST", "/_sim/hello", Json{{"mode", "omit"}});
  AgentSession agent(sim);
  const auto started = std::chrono::steady_clock::now();
  const Json failed = agent.response_to(agent.request("session/new"), nullptr, 20s);
  // The lower bound shows that the program really waits for a late hello; the 20 s given to the
  // response above are the upper bound.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 9500ms);
  EXPECT_EQ(AgentSession::error_text(failed), "the switchboard's stream did not open");
  // The stream of the failed sign-in closes with it, not at its next event.
  EXPECT_TRUE(test::wait_until([&] { return test::open_streams(sim) == 0; }, 5s));
  sim.control("POST", "/_sim/hello", Json{{"mode", "normal"}});
  EXPECT_FALSE(agent.new_session().empty());
  // The failed sign-in is not kept: the second session/new begins again with /v1/me.
  EXPECT_EQ(logged(sim, "GET", "/v1/me").size(), 2u);
}

TEST(SignIn, AddressesAreReadAsPeopleWriteThem) {
  sim::Switchboard sim;
  std::string shouting = sim.base_url();
  shouting.replace(0, 4, "HTTP");
  AgentSession agent(sim, {{"OSTREL_URL", shouting}}, {"--agent", "scribe"});
  const std::string session = agent.new_session();
  const Json answer = agent.response_to(agent.request(
      "session/prompt", Json{{"sessionId", session},
                             {"prompt", Json::array({Json{{"type", "text"}, {"text", "hi"}}})}}));
  EXPECT_EQ(answer["result"]["stopReason"], "end_turn") << answer;

  // The same address without the query works, so the failure comes from the query alone.
  AgentSession with_query(sim, {{"OSTREL_URL", sim.base_url() + "?org=1"}});
  EXPECT_EQ(
      AgentSession::error_text(with_query.response_to(with_query.request("session/new"))),
      "could not sign in to the switchboard: could not reach the switchboard (is it running?): an "
      "address with a query or a fragment is not supported");
}

TEST(SignIn, RefusedStreamWithEnvironmentTokenFailsAtOnce) {
  sim::Switchboard sim;
  // Only one upgrade is refused, so a second try would get through; the failure below therefore
  // shows that the sign-in made none.
  sim.control("POST", "/_sim/refuse-upgrade",
              Json{{"body", {{"error", "stream says no"}}}, {"times", 1}});
  AgentSession agent(sim);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(AgentSession::error_text(agent.response_to(agent.request("session/new"))),
            "channel closed");
  // Well under the 9.5 s and more that a missing hello takes, so the refusal itself ended the
  // sign-in and not the time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(SignIn, FailedSignInsLeaveNoStreamTaskBehind) {
  sim::Switchboard sim;
  // The directory is asked for after the stream has opened, so each of the two failures leaves a
  // stream that has to be closed.
  sim.control("POST", "/_sim/queue",
              Json{{"method", "GET"},
                   {"path", "/v1/directory"},
                   {"status", 500},
                   {"body", {{"error", "x"}}},
                   {"times", 2}});
  AgentSession agent(sim);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(AgentSession::error_text(agent.response_to(agent.request("session/new"))), "500 x");
  }
  // One stream for each attempt; the wait below then needs both of them to be gone.
  EXPECT_EQ(test::stream_upgrades(sim), 2);
  // Each failed sign-in's stream task ends with it, closing its stream; that it then stays away
  // (no reconnection) is the stream cycle's own table.
  EXPECT_TRUE(test::wait_until([&] { return test::open_streams(sim) == 0; }, 5s));
}

// A flag goes before the environment and the environment before the file. The name may be an id or
// a handle, and the chat is then locked to that agent.
TEST(DefaultAgent, ComesFromFlagEnvironmentOrFileAndMustBeAnAgent) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* file;
    // The id of the one agent the option must offer; without a value the row expects `failure`
    // from session/new.
    std::optional<std::string> locked_to;  // or the failure below
    std::string failure;
  };
  // The first two rows name different agents in two places to show which wins: pixel from the flag
  // over scribe, then a-scribe from the environment over the file's pixel.
  const Case cases[] = {
      {"flag by handle",
       {"--agent", "pixel"},
       {{"OSTREL_AGENT", "scribe"}},
       nullptr,
       "a-pixel",
       ""},
      {"environment by id",
       {},
       {{"OSTREL_AGENT", "a-scribe"}},
       R"({"agent":"pixel"})",
       "a-scribe",
       ""},
      {"file", {}, {}, R"({"agent":"Quill"})", "a-quill", ""},
      {"unknown",
       {"--agent", "@scribe"},
       {},
       nullptr,
       std::nullopt,
       "no agent here is called @scribe"},
      {"a person", {"--agent", "ada"}, {}, nullptr, std::nullopt, "no agent here is called ada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Switchboard sim;
    test::TempDir dir;
    if (c.file) dir.write(".ostrel.json", c.file);
    AgentSession agent(sim, c.environment, c.arguments, "demo-token", dir.path());
    const Json response = agent.response_to(agent.request("session/new"));
    if (c.locked_to) {
      const Json option = option_of(response["result"]);
      EXPECT_EQ(option["currentValue"], *c.locked_to);
      // A locked chat offers its own agent alone, without "none" or the others.
      EXPECT_EQ(option_values(option), std::vector<std::string>{*c.locked_to});
    } else {
      EXPECT_EQ(AgentSession::error_text(response), c.failure);
      // The connection stays: the next session/new makes no request and still fails the same way.
      EXPECT_EQ(AgentSession::error_text(agent.response_to(agent.request("session/new"))),
                c.failure);
      // One request after two failures: here the sign-in succeeded and is kept, and only the
      // choice of agent failed. In the failure table above the sign-in itself failed and was
      // repeated.
      EXPECT_EQ(logged(sim, "GET", "/v1/me").size(), 1u);
    }
  }
}

// Follows one chat whose agent can still be changed and one fixed by the flag, both against the
// same switchboard.
TEST(AgentOption, SetByIdOrHandleUntilLocked) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  const auto set = [&](const std::string& session, const std::string& value,
                       const std::string& config = "agent") {
    return agent.response_to(
        agent.request("session/set_config_option",
                      Json{{"sessionId", session}, {"configId", config}, {"value", value}}));
  };
  // Before the first session/new the answer differs from the one for an unknown id, which is
  // checked once a session exists.
  EXPECT_EQ(AgentSession::error_text(set("x", "a-scribe")), "no session yet");
  const std::string session = agent.new_session();
  EXPECT_EQ(AgentSession::error_text(set("nope", "a-scribe")), "no such session");
  const std::string only = "the only option is `agent`, set to one of this org's agents";
  // "none" is listed among the choices of a new chat but cannot be set; it gets the same text as
  // an unknown option.
  EXPECT_EQ(AgentSession::error_text(set(session, "none")), only);
  EXPECT_EQ(AgentSession::error_text(set(session, "a-scribe", "model")), only);

  // Set by handle, answered with the id: scribe becomes a-scribe.
  Json chosen = set(session, "scribe");
  EXPECT_EQ(option_of(chosen["result"])["currentValue"], "a-scribe");
  // After a choice "none" is gone, but all three agents remain, and the next call changes the
  // choice again.
  EXPECT_EQ(option_values(option_of(chosen["result"])),
            (std::vector<std::string>{"a-quill", "a-pixel", "a-scribe"}));
  chosen = set(session, "a-pixel");
  EXPECT_EQ(option_of(chosen["result"])["currentValue"], "a-pixel");

  AgentSession locked_agent(sim, {}, {"--agent", "scribe"});
  const std::string locked = locked_agent.new_session();
  const Json refused = locked_agent.response_to(
      locked_agent.request("session/set_config_option",
                           Json{{"sessionId", locked}, {"configId", "agent"}, {"value", "pixel"}}));
  EXPECT_EQ(AgentSession::error_text(refused),
            "this chat is with @scribe; open a new chat to talk to @pixel");
  // Setting the agent the chat already has is accepted, although the chat is locked.
  const Json same = locked_agent.response_to(locked_agent.request(
      "session/set_config_option",
      Json{{"sessionId", locked}, {"configId", "agent"}, {"value", "a-scribe"}}));
  EXPECT_EQ(option_values(option_of(same["result"])), std::vector<std::string>{"a-scribe"});
  EXPECT_TRUE(agent.silent_for(200ms));  // no session/update for option changes
}

TEST(AgentOption, ActorChangesShowInTheNextOptions) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  // Signing in first matters: the directory is read before the changes, so they can only arrive
  // over the stream.
  const std::string session = agent.new_session();
  // The first change gives a-scribe a new handle under the same id; the second turns a-pixel into
  // a person, which removes it from the agents offered.
  sim.control(
      "POST", "/_sim/actors",
      Json{{"actor",
            {{"id", "a-scribe"}, {"handle", "aardvark"}, {"name", "Scribe"}, {"kind", "agent"}}},
           {"announce", true}});
  sim.control(
      "POST", "/_sim/actors",
      Json{{"actor",
            {{"id", "a-pixel"}, {"handle", "pixel"}, {"name", "Pixel"}, {"kind", "person"}}},
           {"announce", true}});
  // The stream task applies the changes on its own thread; ask until they show.
  Json option;
  // Each try opens another chat, because the options are read from the response to session/new.
  // The result of the wait is not needed: the comparison below fails with the last options seen.
  test::wait_until([&] {
    option = option_of(agent.response_to(agent.request("session/new"))["result"]);
    return option_values(option) == std::vector<std::string>{"none", "a-quill", "a-scribe"};
  });
  EXPECT_EQ(option_values(option), (std::vector<std::string>{"none", "a-quill", "a-scribe"}));
  // Index 2 follows "none" and a-quill. The new handle sorts after Quill, as a lowercase a (0x61)
  // is higher than an uppercase Q (0x51), and the name shown is the handle with an @ before it.
  EXPECT_EQ(option["options"][2]["name"], "@aardvark");
}

}  // namespace
}  // namespace ostrel::test
