// Every wait on the switchboard ends: a server that connects nothing, one that accepts and
// never speaks (plain or TLS), a stream that goes silent and one that never answers a close.
// The limits are shortened twentyfold for the program under test.
#include "agent_session.hpp"
#include "sim_streams.hpp"
#include "tools/switchboard-sim/silent_port.hpp"
#include "wait_until.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

const std::pair<std::string, std::string> shortened{"OSTREL_TEST_SHORTEN_LIMITS", "20"};

TEST(NetworkLimits, SignInEndsWhenTheSwitchboardNeverAnswers) {
  struct Case {
    const char* name;
    sim::SilentPort::Mode mode;
    const char* scheme;
    std::string cause;
  };
  const Case cases[] = {
      {"no connection", sim::SilentPort::Mode::NeverConnects, "http",
       "connecting timed out after 1500 ms"},
      {"no TLS", sim::SilentPort::Mode::Holds, "https",
       "the TLS handshake timed out after 1500 ms"},
      {"no answer", sim::SilentPort::Mode::Holds, "http",
       "the switchboard's answer timed out after 3 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::SilentPort silent(c.mode);
    ChildProcess agent({.environment = {
                            {"OSTREL_URL", std::string(c.scheme) +
                                               "://127.0.0.1:" + std::to_string(silent.port())},
                            {"OSTREL_TOKEN", "a-person-token"},
                            shortened,
                        }});
    agent.write_line(R"({"id":1,"method":"session/new"})");
    const auto line = agent.read_line(10s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("could not sign in to the switchboard: could not reach the switchboard "
                         "(is it running?): " +
                         c.cause),
              std::string::npos)
        << *line;
  }
}

// A stream that stops answering, pings included, is left and resumed where it stood; so is one
// whose closing handshake the switchboard never answers (after a message that is not UTF-8).
TEST(NetworkLimits, ASilentStreamIsLeftAndResumed) {
  for (const bool invalid_message : {false, true}) {
    SCOPED_TRACE(invalid_message ? "close never answered" : "pings never answered");
    sim::Switchboard sim;
    AgentSession agent(sim, {shortened});
    ASSERT_FALSE(agent.new_session().empty());
    ASSERT_EQ(stream_upgrades(sim), 1);
    sim.control("POST", "/_sim/mute", Json{{"send_invalid_utf8", invalid_message}});
    EXPECT_TRUE(wait_until([&] { return stream_upgrades(sim) == 2; }, 10s));
    const auto streams = logged(sim, "GET", "/v1/stream");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_TRUE(streams[1]["target"].get<std::string>().starts_with("/v1/stream?after="))
        << streams[1]["target"];
    // The new stream serves the program as before.
    EXPECT_FALSE(agent.new_session().empty());
  }
}

// A message that breaks the protocol ends the stream as it arrives, even when the switchboard
// keeps the connection open: the program is back on a new stream after its 1-second pause, not
// after the idle limit (45 to 60 s, the limits whole here).
TEST(NetworkLimits, AStreamThatBreaksTheProtocolIsLeftAtOnce) {
  sim::Switchboard sim;
  AgentSession agent(sim);
  ASSERT_FALSE(agent.new_session().empty());
  sim.control("POST", "/_sim/mute", Json{{"send_invalid_utf8", true}});
  EXPECT_TRUE(wait_until([&] { return stream_upgrades(sim) == 2; }, 6s));
  EXPECT_FALSE(agent.new_session().empty());
}

// A healthy stream that stays quiet for longer than the idle limit answers the pings and is kept.
TEST(NetworkLimits, AQuietHealthyStreamIsKept) {
  sim::Switchboard sim;
  AgentSession agent(sim, {shortened});
  ASSERT_FALSE(agent.new_session().empty());
  EXPECT_FALSE(wait_until([&] { return stream_upgrades(sim) > 1; }, 5s));
}

}  // namespace
}  // namespace ostrel::test
