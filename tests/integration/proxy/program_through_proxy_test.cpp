// The built program behind a proxy, as an editor starts it with the proxy in its environment:
// sign-in, a whole prompt turn (REST over https, the stream over wss), and a proxy that wants
// credentials.
#include "agent_session.hpp"
#include "proxy_fixture.hpp"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

class ProgramBehindProxy : public BehindProxy {
 protected:
  std::map<std::string, std::string> environment(const sim::Switchboard& sim,
                                                 const proxy::ConnectProxy& proxy) {
    auto env = trust_environment();
    env["OSTREL_URL"] = address_of(sim, true);
    env["HTTPS_PROXY"] = proxy.address();
    return env;
  }
};

TEST_F(ProgramBehindProxy, WholePromptTurnThroughTheProxy) {
  const auto sim = switchboard(true);
  const auto proxy = start_proxy();
  AgentSession agent(*sim, environment(*sim, *proxy), {"--agent", "scribe"});
  const std::string session = agent.new_session();
  ASSERT_FALSE(session.empty());

  std::vector<Json> before;
  const Json response = agent.response_to(
      agent.request("session/prompt",
                    Json{{"sessionId", session},
                         {"prompt", Json::array({Json{{"type", "text"}, {"text", "Hello"}}})}}),
      &before);
  EXPECT_EQ(response["result"], Json({{"stopReason", "end_turn"}})) << response;
  std::string streamed;
  for (const auto& message : before) {
    const Json& update = message["params"]["update"];
    if (update.value("sessionUpdate", "") == "agent_message_chunk") {
      streamed += update["content"]["text"].get<std::string>();
    }
  }
  EXPECT_FALSE(streamed.empty());

  // Every connection went through the proxy: REST on kept tunnels, and the stream.
  EXPECT_GE(proxy->tunnels(), 2u);
  for (const auto& record : proxy->log()) {
    EXPECT_EQ(record.request_line,
              "CONNECT " + switchboard_name + ":" + std::to_string(sim->port()) + " HTTP/1.1");
  }
  EXPECT_FALSE(proxy_saw(*proxy, "demo-token"));
  EXPECT_FALSE(proxy_saw(*proxy, "uthorization"));
  EXPECT_FALSE(logged(*sim, "POST", "/v1/messages").empty());
}

TEST_F(ProgramBehindProxy, SignInTellsWhatTheProxyWants) {
  const auto sim = switchboard(true);
  const auto proxy = start_proxy({.credentials = "ada:secret"});
  const std::string described =
      "the proxy 127.0.0.1:" + std::to_string(proxy->port()) + " (from HTTPS_PROXY)";
  AgentSession anonymous(*sim, environment(*sim, *proxy));
  const Json refused = anonymous.response_to(anonymous.request("session/new"));
  EXPECT_EQ(AgentSession::error_text(refused),
            "could not sign in to the switchboard: could not reach the switchboard (is it "
            "running?): " +
                described +
                " wants credentials (407 Proxy Authentication Required): give them in "
                "HTTPS_PROXY as http://user:password@host:port");

  auto env = environment(*sim, *proxy);
  env["HTTPS_PROXY"] = "http://ada:secret@127.0.0.1:" + std::to_string(proxy->port());
  AgentSession signed_in(*sim, env);
  EXPECT_FALSE(signed_in.new_session().empty());
  EXPECT_FALSE(proxy_saw(*proxy, "secret"));
}

TEST_F(ProgramBehindProxy, SignInEndsWhenTheProxyNeverAnswersConnect) {
  const auto sim = switchboard(true);
  const auto proxy = start_proxy({.answers = false});
  auto env = environment(*sim, *proxy);
  env["OSTREL_TEST_SHORTEN_LIMITS"] = "20";
  AgentSession agent(*sim, env);
  const Json failed = agent.response_to(agent.request("session/new"), nullptr, 10s);
  EXPECT_EQ(AgentSession::error_text(failed),
            "could not sign in to the switchboard: could not reach the switchboard (is it "
            "running?): the proxy 127.0.0.1:" +
                std::to_string(proxy->port()) +
                " (from HTTPS_PROXY): the answer to CONNECT timed out after 1500 ms");
  EXPECT_EQ(proxy->log().size(), 1u);
}

// A percent-encoded line break in the address would forge a header line in CONNECT: such an
// address is refused before anything is sent, like any other unusable address.
TEST_F(ProgramBehindProxy, AnAddressThatWouldForgeAHeaderNeverReachesTheProxy) {
  const auto sim = switchboard(false);
  const auto proxy = start_proxy();
  auto env = environment(*sim, *proxy);
  env["OSTREL_URL"] = "http://sb.test%0d%0aX-Evil:1:9";
  env["HTTP_PROXY"] = proxy->address();
  AgentSession agent(*sim, env);
  const std::string failed =
      AgentSession::error_text(agent.response_to(agent.request("session/new")));
  EXPECT_TRUE(failed.starts_with(
      "could not sign in to the switchboard: could not reach the switchboard (is it running?): "))
      << failed;
  EXPECT_TRUE(proxy->log().empty());
}

// Interim answers, a status line without a reason and bare line feeds, as proxies send them.
TEST_F(ProgramBehindProxy, TheProxysAnswerIsReadAsHttpAllows) {
  for (const std::string head :
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Connection established\r\n\r\n",
        "HTTP/1.1 200\r\n\r\n", "HTTP/1.0 200 OK\nProxy-Agent: test\n\n"}) {
    SCOPED_TRACE(head);
    const auto sim = switchboard(true);
    const auto proxy = start_proxy({.tunnel_head = head});
    AgentSession agent(*sim, environment(*sim, *proxy));
    EXPECT_FALSE(agent.new_session().empty());
    EXPECT_GE(proxy->tunnels(), 1u);
  }
}

}  // namespace
}  // namespace ostrel::test
