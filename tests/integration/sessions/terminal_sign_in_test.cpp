// Sign-in offered to an editor that can run the program in a terminal: the method in the
// initialize answer, "authentication required" where signing in helps, authenticate, and the
// settings read again once the person has signed in. The person's own settings file is found
// without being named.
#include "agent_session.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace ostrel::test {
namespace {

// The registry's form of the announcement, and the protocol's.
const Json meta_announcement = {{"clientCapabilities", {{"_meta", {{"terminal-auth", true}}}}}};
const Json auth_announcement = {{"clientCapabilities", {{"auth", {{"terminal", true}}}}}};

// The program with `home` as its home, the given environment and nothing else.
class Editor {
 public:
  Editor(const std::filesystem::path& home, std::map<std::string, std::string> environment = {})
      : child_([&] {
          environment.merge(home_environment(home));
          return ChildOptions{.environment = std::move(environment), .working_directory = home};
        }()) {}

  Json call(const std::string& method, Json params = Json::object()) {
    const std::int64_t id = next_id_++;
    child_.write_line(compact_text(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}));
    // Notifications before the answer (a prompt's updates) are passed over.
    for (;;) {
      const auto line = child_.read_line();
      if (!line) return nullptr;
      Json message = parse_json_text(*line).value_or(nullptr);
      if (message.is_object() && message.value("id", Json()) == id) return message;
    }
  }

 private:
  ChildProcess child_;
  std::int64_t next_id_ = 1;
};

std::int64_t code_of(const Json& response) { return response["error"].value("code", 0); }
std::string message_of(const Json& response) { return response["error"].value("message", ""); }

// What `ostrel-acp --setup` run in the editor's terminal leaves behind.
void sign_in_at_the_terminal(const std::filesystem::path& home, const std::string& url,
                             const std::string& token) {
  ChildProcess setup(
      {.arguments = {"--setup", "--url", url}, .environment = home_environment(home)});
  setup.write(token + "\n");
  setup.close_stdin();
  const std::string output = setup.read_all();
  ASSERT_EQ(setup.wait(), 0) << output;
  // The person's file needs no variable in the editor's entry.
  EXPECT_NE(output.find("\"env\": {}"), std::string::npos) << output;
}

TEST(TerminalSignIn, OfferedOnlyWhenTheEditorAnnouncesIt) {
  TempDir home;
  Editor editor(home.path());
  for (const Json& params : {meta_announcement, auth_announcement}) {
    SCOPED_TRACE(params.dump());
    const Json methods = editor.call("initialize", params)["result"]["authMethods"];
    ASSERT_EQ(methods.size(), 1u) << methods;
    const Json& method = methods[0];
    EXPECT_EQ(method["type"], "terminal");
    EXPECT_EQ(method["id"], "ostrel-setup");
    EXPECT_EQ(method["args"], Json::array({"--setup"}));
    EXPECT_FALSE(method.value("name", "").empty());
    EXPECT_FALSE(method.value("description", "").empty());
    const Json& legacy = method["_meta"]["terminal-auth"];
    const std::string command = legacy.value("command", "");
    if (program_is_launched()) {
      EXPECT_TRUE(
          command.ends_with(std::filesystem::path(program_under_test()).filename().string()))
          << command;
    } else {
      EXPECT_EQ(command, std::filesystem::canonical(program_under_test()).string());
    }
    EXPECT_EQ(legacy["args"], Json::array({"--setup"}));
    EXPECT_FALSE(legacy.value("label", "").empty());
  }
  // Announced as false, or not at all: nothing offered, and authenticate is not offered either.
  for (const Json& params :
       {Json::object(), Json{{"clientCapabilities", {{"auth", {{"terminal", false}}}}}}}) {
    SCOPED_TRACE(params.dump());
    EXPECT_EQ(editor.call("initialize", params)["result"]["authMethods"], Json::array());
    const Json refused = editor.call("authenticate", {{"methodId", "ostrel-setup"}});
    EXPECT_EQ(code_of(refused), -32601);
    EXPECT_EQ(message_of(refused), "authenticate is not offered by ostrel-acp");
  }
}

// Wine sets APPDATA to its prefix's own folder, whatever the caller gives: a person's file saved
// there would reach every other test of the Windows program.
bool persons_file_is_shared() { return is_windows_program(); }

TEST(TerminalSignIn, MissingSettingsAskForSignInAndAreReadAgainAfterIt) {
  if (persons_file_is_shared()) GTEST_SKIP() << "Wine's APPDATA is shared by every test";
  sim::Switchboard sim;
  TempDir home;
  Editor editor(home.path());
  editor.call("initialize", meta_announcement);

  const Json no_address = editor.call("session/new");
  EXPECT_EQ(code_of(no_address), -32000) << no_address;
  EXPECT_EQ(message_of(no_address), "no switchboard address: set OSTREL_URL or pass --url");
  const Json not_yet = editor.call("authenticate", {{"methodId", "ostrel-setup"}});
  EXPECT_EQ(code_of(not_yet), -32000) << not_yet;
  const Json unknown = editor.call("authenticate", {{"methodId", "password"}});
  EXPECT_EQ(code_of(unknown), -32000) << unknown;
  EXPECT_EQ(message_of(unknown), "ostrel-acp offers no sign-in method called password");

  sign_in_at_the_terminal(home.path(), sim.base_url(), "demo-token");
  // No restart: authenticate signs in with the saved file, and so does the next session/new.
  EXPECT_EQ(editor.call("authenticate", {{"methodId", "ostrel-setup"}}),
            (Json{{"id", 5}, {"jsonrpc", "2.0"}, {"result", Json::object()}}));
  const Json session = editor.call("session/new");
  ASSERT_TRUE(session.contains("result")) << session;
  EXPECT_TRUE(session["result"].contains("sessionId"));
}

TEST(TerminalSignIn, ARefusedTokenAsksForSignInAndOtherFailuresDoNot) {
  sim::Switchboard sim;
  TempDir home;
  const std::string advice = "Give ostrel-acp a new one and start it again.";
  const std::string refused_message =
      "could not sign in to the switchboard: the switchboard refused the token: unknown token. " +
      advice;
  {
    Editor announced(home.path(), {{"OSTREL_URL", sim.base_url()}, {"OSTREL_TOKEN", "wrong"}});
    announced.call("initialize", auth_announcement);
    const Json refused = announced.call("session/new");
    EXPECT_EQ(code_of(refused), -32000) << refused;
    EXPECT_EQ(message_of(refused), refused_message);
  }
  {
    // Without the announcement the same failure keeps the general code.
    Editor silent(home.path(), {{"OSTREL_URL", sim.base_url()}, {"OSTREL_TOKEN", "wrong"}});
    silent.call("initialize");
    const Json refused = silent.call("session/new");
    EXPECT_EQ(code_of(refused), -32603) << refused;
    EXPECT_EQ(message_of(refused), refused_message);
  }
  {
    // Nothing answers at the address: signing in again would not help.
    Editor announced(home.path(), {{"OSTREL_URL", "http://127.0.0.1:1"}, {"OSTREL_TOKEN", "t"}});
    announced.call("initialize", meta_announcement);
    EXPECT_EQ(code_of(announced.call("session/new")), -32603);
  }
}

TEST(PersonsSettingsFile, SavedByTheSetupAndReadByEveryMode) {
  if (persons_file_is_shared()) GTEST_SKIP() << "Wine's APPDATA is shared by every test";
  sim::Switchboard sim;
  TempDir home;
  sign_in_at_the_terminal(home.path(), sim.base_url(), "demo-token");
  ASSERT_TRUE(std::filesystem::exists(own_settings_file(home.path())));

  ChildProcess check({.arguments = {"--check"},
                      .environment = home_environment(home.path()),
                      .working_directory = home.path()});
  const std::string report = check.read_all();
  EXPECT_EQ(check.wait(), 0) << report;
  EXPECT_NE(report.find("settings.json (your own;"), std::string::npos) << report;

  // An editor started without any settings variable.
  Editor editor(home.path());
  const Json session = editor.call("session/new");
  ASSERT_TRUE(session.contains("result")) << session;
  const std::string id = session["result"]["sessionId"];
  editor.call("session/set_config_option",
              {{"sessionId", id}, {"configId", "agent"}, {"value", "a-scribe"}});
  EXPECT_EQ(editor.call("session/prompt", text_prompt(id, "hello"))["result"],
            (Json{{"stopReason", "end_turn"}}));
  EXPECT_EQ(logged(sim, "POST", "/v1/messages").size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
