// `ostrel-acp --setup`: signs in first, then writes the settings file and hands out the editor
// entry; a refused token leaves everything as it was.
#include "agent_session.hpp"
#include "io_helpers.hpp"
#include "modes_fixture.hpp"
#include "terminal_child.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace ostrel::test {
namespace {

std::optional<std::string> contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class Setup : public CommandTest {
 protected:
  void SetUp() override { sim_.control("POST", "/_sim/tokens", {{"accept", {secret_token}}}); }

  CommandRun setup(const std::filesystem::path& file, const std::string& input) {
    return run_command({"--setup", "--url", sim_.base_url() + "/", "--config", file.string()}, {},
                       working_.path(), input);
  }

  sim::Switchboard sim_;
};

TEST_F(Setup, WritesANewPrivateFileAfterSigningInAndHandsOutTheEditorEntry) {
  const auto file = files_.path() / "made" / "ostrel" / "settings.json";
  const auto run = setup(file, secret_token + "\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find(secret_token), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("signed in as @ada"), std::string::npos) << run.output;

  const auto written = parse_json_text(contents(file).value_or(""));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, (Json{{"url", sim_.base_url()}, {"person_token", secret_token}}));
  if (!is_windows_program()) {
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  }

  // The Windows program names the path as Windows does (Z:\\tmp\\... under Wine).
  EXPECT_NE(run.output.find("saved the settings to " + (is_windows_program() ? "" : file.string())),
            std::string::npos)
      << run.output;
  const auto entry_at = run.output.find("\n{\n");
  ASSERT_NE(entry_at, std::string::npos) << run.output;
  const auto entry = parse_json_text(run.output.substr(entry_at));
  ASSERT_TRUE(entry) << run.output.substr(entry_at);
  const Json& server = (*entry)["agent_servers"]["Ostrel"];
  const std::string command = server.value("command", "");
  EXPECT_TRUE(command.ends_with(is_windows_program() ? "ostrel-acp.exe" : "ostrel-acp")) << command;
  const std::string config = server["env"].value("OSTREL_CONFIG", "");
  if (!is_windows_program()) {
    EXPECT_EQ(command, std::filesystem::canonical(program_under_test()).string());
    EXPECT_EQ(config, file.string());
  }
  EXPECT_TRUE(config.ends_with("settings.json")) << config;

  // The protocol mode reads what was written.
  const auto check =
      run_command({"--check", "--json", "--config", file.string()}, {}, working_.path());
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(Setup, KeepsTheOtherMembersOfAnExistingFile) {
  const auto file =
      files_.write("settings.json",
                   R"({"agent":"scribe","person_token":"old","url":"http://old","x":{"y":[1]}})");
  const auto run = setup(file, secret_token + "\r\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(parse_json_text(contents(file).value_or("")), (Json{{"agent", "scribe"},
                                                                {"person_token", secret_token},
                                                                {"url", sim_.base_url()},
                                                                {"x", {{"y", {1}}}}}));
  if (!is_windows_program()) {
    EXPECT_EQ(mode_of(file), 0600u);
  }
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files_.path()), {}), 1);
}

TEST_F(Setup, ARefusedTokenLeavesTheFileAsItWas) {
  const std::string before = R"({"agent":"scribe","person_token":"old"})";
  const auto existing = files_.write("settings.json", before);
  const auto missing = files_.path() / "new" / "settings.json";
  for (const auto& file : {existing, missing}) {
    SCOPED_TRACE(file.string());
    const auto run = setup(file, "not-the-token\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("the switchboard refused the token"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("nothing was saved"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not-the-token"), std::string::npos) << run.output;
  }
  EXPECT_EQ(contents(existing), before);
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

TEST_F(Setup, WithoutATerminalTheAddressMustBeGiven) {
  const auto file = files_.path() / "settings.json";
  const auto run =
      run_command({"--setup", "--config", file.string()}, {}, working_.path(), secret_token + "\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto no_token = run_command({"--setup", "--config", file.string()},
                                    {{"OSTREL_URL", sim_.base_url()}}, working_.path(), "");
  EXPECT_EQ(no_token.status, 1);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// What people paste is taken as they meant it: spaces around the address or the token, a bare
// host name, the token in OSTREL_TOKEN when nothing is typed.
TEST_F(Setup, TakesPastedInputAsMeant) {
  const std::string port = std::to_string(sim_.port());
  const auto file = files_.path() / "settings.json";
  const auto saved_token = [&] {
    const auto written = parse_json_text(contents(file).value_or(""));
    return written ? written->value("person_token", "") : "";
  };

  auto run =
      run_command({"--setup", "--url", "  " + sim_.base_url() + "/ ", "--config", file.string()},
                  {}, working_.path(), " \t" + secret_token + "  \n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(saved_token(), secret_token);

  std::filesystem::remove(file);
  run = run_command({"--setup", "--url", sim_.base_url(), "--config", file.string()},
                    {{"OSTREL_TOKEN", secret_token}}, working_.path(), "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(saved_token(), secret_token);

  // A bare host is taken as https://; here that meets a plain server, which is said before a
  // token is read or sent.
  sim_.control("DELETE", "/_sim/log");
  run = run_command({"--setup", "--url", "127.0.0.1:" + port, "--config", file.string()}, {},
                    working_.path(), "another-token\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("taking the address as https://127.0.0.1:" + port), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("try http://127.0.0.1:" + port), std::string::npos) << run.output;
  EXPECT_TRUE(logged(sim_, "GET", "/v1/me").empty());
  EXPECT_EQ(saved_token(), secret_token);
}

// A file that is there already: its address is kept when none is given and named when replaced;
// a place that cannot be written gets a way out.
TEST_F(Setup, TheExistingFilesAddressIsTheDefaultAndAReplacementIsSaid) {
  const auto file = files_.path() / "settings.json";
  std::ofstream(file) << R"({"url":"https://old.example","agent":"scribe"})";
  const auto run = setup(file, secret_token + "\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the address replaces https://old.example in"), std::string::npos)
      << run.output;

  if (!program_is_launched()) {
    std::ofstream(file) << R"({"url":")" + sim_.base_url() + R"("})";
    TerminalChild person({"--setup", "--config", file.string()}, home_environment(files_.path()));
    const std::string& asked = person.shown_until("]: ");
    EXPECT_NE(asked.find("[" + sim_.base_url() + "]: "), std::string::npos) << asked;
    // Both answers typed ahead at once: the token waiting behind the address is still read.
    person.type("\r" + secret_token + "\r");
    EXPECT_NE(person.shown_until("not shown").find("ostrel rotate"), std::string::npos);
    const auto status = person.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << person.shown_until("");
    const auto written = parse_json_text(contents(file).value_or(""));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value("url", ""), sim_.base_url());
    EXPECT_EQ(written->value("person_token", ""), secret_token);
  }

  std::ofstream(files_.path() / "a-file") << "x";
  const auto blocked = setup(files_.path() / "a-file" / "settings.json", secret_token + "\n");
  EXPECT_EQ(blocked.status, 1) << blocked.output;
  EXPECT_NE(blocked.output.find("--config PATH"), std::string::npos) << blocked.output;
}

// On a terminal, an address that cannot be reached is said before the token is asked for.
TEST_F(Setup, TheAddressIsCheckedBeforeTheTokenIsAskedFor) {
  if (program_is_launched()) GTEST_SKIP() << "a POSIX terminal";
  const RefusingPort nothing_listens;
  TerminalChild person({"--setup", "--url", nothing_listens.address(), "--config",
                        (files_.path() / "settings.json").string()},
                       home_environment(files_.path()));
  const std::string& shown = person.shown_until("nothing was saved");
  EXPECT_NE(shown.find("nothing listens at"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("person token"), std::string::npos) << shown;
  const auto status = person.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
}

// Ctrl-C at the hidden token prompt of a real terminal: the echo comes back and the status is
// not success, so an editor that ran the sign-in knows it did not happen.
TEST_F(Setup, CtrlCAtTheHiddenPromptRestoresTheTerminal) {
  if (program_is_launched()) GTEST_SKIP() << "a POSIX terminal";
  const auto file = files_.path() / "settings.json";
  TerminalChild person({"--setup", "--url", sim_.base_url(), "--config", file.string()},
                       home_environment(files_.path()));
  ASSERT_NE(person.shown_until("not shown").find("not shown"), std::string::npos);
  // Echo goes off just after the prompt is written.
  for (int i = 0; i < 100 && person.echoes(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(person.echoes());
  person.type("\x03");
  const auto status = person.wait();
  ASSERT_TRUE(status);
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(person.echoes());
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A token must be UTF-8 text that a header can carry: anything else is refused before signing
// in, even a token the switchboard would take, and nothing is written.
TEST_F(Setup, ATokenThatIsNotUtf8OrNoHeaderValueIsRefusedBeforeSigningIn) {
  const std::pair<std::string, std::string> cases[] = {
      {"tok\xff", "the token is not valid UTF-8 text"},
      {"tok\x01en", "the token is not a valid header value"},
  };
  for (const auto& [token, why] : cases) {
    SCOPED_TRACE(why);
    sim_.control("POST", "/_sim/tokens", {{"accept", {secret_token, token}}});
    sim_.control("DELETE", "/_sim/log");
    const auto file = files_.path() / "settings.json";
    const auto run = setup(file, token + "\n");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("ostrel-acp --setup: " + why), std::string::npos) << run.output;
    EXPECT_TRUE(logged(sim_, "GET", "/v1/me").empty());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// The token's line is read in blocks and refused past 64 KiB, without reading the rest.
TEST_F(Setup, AnEndlessTokenLineIsRefusedSoon) {
  const auto file = files_.path() / "settings.json";
  const auto run = setup(file, std::string(20'000'000, '\0'));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("the token's line is longer than 64 KiB"), std::string::npos)
      << run.output;
  EXPECT_LT(run.took, std::chrono::seconds(10));
  EXPECT_TRUE(logged(sim_, "GET", "/v1/me").empty());
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Setup, AnEmptyConfigPathIsAUsageErrorBeforeSigningIn) {
  const auto run = run_command({"--setup", "--url", sim_.base_url(), "--config", ""}, {},
                               working_.path(), secret_token + "\n");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_TRUE(logged(sim_, "GET", "/v1/me").empty());
}

// Dotfiles kept in a repository and linked into place stay linked: the file the link points at
// is replaced, in its own folder. A link to nothing is refused before signing in.
TEST_F(Setup, WritesThroughALinkAndRefusesADeadOne) {
  if (is_windows_program()) GTEST_SKIP() << "links are followed on POSIX systems";
  const auto dotfiles = files_.path() / "dotfiles";
  const auto config = files_.path() / "config";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(config);
  const auto real = dotfiles / "ostrel.json";
  std::ofstream(real) << R"({"agent":"scribe","person_token":"old"})";
  const auto link = config / "settings.json";
  std::filesystem::create_symlink("../dotfiles/ostrel.json", link);

  const auto run = setup(link, secret_token + "\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../dotfiles/ostrel.json");
  EXPECT_EQ(parse_json_text(contents(real).value_or("")),
            (Json{{"agent", "scribe"}, {"person_token", secret_token}, {"url", sim_.base_url()}}));
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_NE(run.output.find("saved the settings to " + link.string() + " (through the link, in " +
                            (config / "../dotfiles/ostrel.json").string() + ")"),
            std::string::npos)
      << run.output;
  // Nothing is left beside either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config), {}), 1);

  sim_.control("DELETE", "/_sim/log");
  const auto dead = config / "dead.json";
  std::filesystem::create_symlink("../dotfiles/missing.json", dead);
  const auto refused = setup(dead, secret_token + "\n");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find(dead.string() + " is a link to "), std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("which does not exist"), std::string::npos) << refused.output;
  EXPECT_TRUE(logged(sim_, "GET", "/v1/me").empty());
  EXPECT_FALSE(std::filesystem::exists(dotfiles / "missing.json"));
  EXPECT_TRUE(std::filesystem::is_symlink(dead));
}

// A file saved with a byte-order mark (as Notepad may save it) is ignored by the editor's run;
// --setup says so in those words and leaves it as it was.
TEST_F(Setup, AFileThatStartsWithAByteOrderMarkIsNamedSoAndLeftAlone) {
  const std::string before = "\xEF\xBB\xBF{\"agent\":\"scribe\"}";
  const auto file = files_.write("settings.json", before);
  const auto run = setup(file, secret_token + "\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("it starts with a byte-order mark"), std::string::npos) << run.output;
  EXPECT_EQ(contents(file), before);
}

}  // namespace
}  // namespace ostrel::test
