/*
 * Tests how the address, token and agent are resolved from command-line flags, environment
 * variables and a JSON settings file. The environment is passed in as a function, so lookups do
 * not depend on the process's real variables, while the files are real ones in temporary folders.
 * The default file name is relative, so some tests move the process into a folder of their own and
 * have to move it back before deleting that folder. Later tests cover which file is chosen, the
 * trace of where values came from, files that cannot be used and the advice about a token.
 */
#include "agent/session/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace ostrel {
namespace {

// One row of the table below, filled by position, so a new field belongs at the end or every row
// has to change. The name serves as part of a folder name and as the test's name, for which
// GoogleTest takes only letters, digits and underscores.
struct SettingsCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  // Absent means that no file is written, which differs from a file that supplies nothing.
  std::optional<std::string> file;  // contents of the default settings file
  // Expected: url, token, agent, whether the token came from the file; or the failure text.
  std::optional<std::string> url, token, agent;
  bool token_from_file = false;
  // When set, only this text is compared and the expected values above are ignored.
  std::optional<std::string> failure;
};

// Gives each case an empty working folder of its own, so that ".ostrel.json" is either the file
// the case wrote or not there. The working folder belongs to the whole process, so cases cannot
// run side by side on threads.
class SettingsTest : public ::testing::TestWithParam<SettingsCase> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + GetParam().name);
    std::filesystem::create_directories(dir_);
    // Remembered before the move, as TearDown needs it to get back.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Moving out comes first: Windows does not delete a folder that is a process's working folder,
    // and elsewhere the process would be left in one that is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, previous_;
};

TEST_P(SettingsTest, Resolves) {
  const auto& c = GetParam();
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before it is read. Binary mode keeps the bytes exactly as the case gives them.
  if (c.file) std::ofstream(".ostrel.json", std::ios::binary) << *c.file;
  // A variable missing from the map gives nullopt, one set to nothing gives an empty string.
  // Telling the two apart is left to resolve_settings, which the case empty_env_is_unset relies
  // on.
  Environment environment = [&c](const std::string& name) -> std::optional<std::string> {
    auto found = c.environment.find(name);
    if (found == c.environment.end()) return std::nullopt;
    return found->second;
  };
  auto settings = resolve_settings(c.arguments, environment);
  if (c.failure) {
    // Has to stop the test here, because error() may only be called when there is no value.
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message(), *c.failure);
    return;
  }
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->url, c.url);
  EXPECT_EQ(settings->token, c.token);
  EXPECT_EQ(settings->agent, c.agent);
  // token_file is set only when the token was read from the file, even if a file was there and
  // gave other values.
  EXPECT_EQ(settings->token_file.has_value(), c.token_from_file);
}

// The whole message is compared, so a change of wording in the program has to be made here too.
const char* const no_address = "no switchboard address: set OSTREL_URL or pass --url";
const char* const no_token = "no token: set OSTREL_TOKEN to a person's token";

INSTANTIATE_TEST_SUITE_P(
    Precedence, SettingsTest,
    ::testing::Values(
        SettingsCase{"flag_beats_env",
                     {"--url", "http://flag"},
                     {{"OSTREL_URL", "http://env"}, {"OSTREL_TOKEN", "t"}},
                     R"({"url":"http://file"})",
                     "http://flag",
                     "t",
                     {}},
        SettingsCase{"env_beats_file",
                     {},
                     {{"OSTREL_URL", "http://env"}, {"OSTREL_TOKEN", "t"}},
                     R"({"url":"http://file"})",
                     "http://env",
                     "t",
                     {}},
        SettingsCase{"empty_env_is_unset",
                     {},
                     {{"OSTREL_URL", ""}, {"OSTREL_TOKEN", "t"}},
                     R"({"url":"http://file"})",
                     "http://file",
                     "t",
                     {}},
        SettingsCase{"invalid_utf8_env_is_unset",
                     {},
                     {{"OSTREL_URL", "\xff"}, {"OSTREL_TOKEN", "t"}},
                     R"({"url":"http://file"})",
                     "http://file",
                     "t",
                     {}},
        SettingsCase{"empty_flag_value_is_taken",
                     {"--url", ""},
                     {{"OSTREL_URL", "http://env"}, {"OSTREL_TOKEN", "t"}},
                     {},
                     "",
                     "t",
                     {}},
        SettingsCase{
            "empty_file_url_is_taken", {}, {{"OSTREL_TOKEN", "t"}}, R"({"url":""})", "", "t", {}},
        SettingsCase{"trailing_slashes_removed",
                     {"--url", "http://h/a/b//"},
                     {{"OSTREL_TOKEN", "t"}},
                     {},
                     "http://h/a/b",
                     "t",
                     {}},
        SettingsCase{"only_slashes_become_empty",
                     {"--url", "///"},
                     {{"OSTREL_TOKEN", "t"}},
                     {},
                     "",
                     "t",
                     {}},
        SettingsCase{"flag_value_looks_like_flag",
                     {"--url", "--agent", "scribe"},
                     {{"OSTREL_TOKEN", "t"}},
                     {},
                     "--agent",
                     "t",
                     "scribe"},
        SettingsCase{"flag_without_value_ignored",
                     {"--agent", "x", "--url"},
                     {{"OSTREL_URL", "http://env"}, {"OSTREL_TOKEN", "t"}},
                     {},
                     "http://env",
                     "t",
                     "x"},
        SettingsCase{"equals_form_not_recognised",
                     {"--url=http://x"},
                     {{"OSTREL_TOKEN", "t"}},
                     {},
                     {},
                     {},
                     {},
                     false,
                     no_address},
        SettingsCase{"token_from_file",
                     {},
                     {{"OSTREL_URL", "http://env"}},
                     R"({"person_token":"ft","agent":"pixel"})",
                     "http://env",
                     "ft",
                     "pixel",
                     true},
        SettingsCase{"empty_file_token_is_taken",
                     {},
                     {{"OSTREL_URL", "http://env"}},
                     R"({"person_token":""})",
                     "http://env",
                     "",
                     {},
                     true},
        SettingsCase{"env_token_beats_file",
                     {},
                     {{"OSTREL_URL", "u"}, {"OSTREL_TOKEN", "et"}},
                     R"({"person_token":"ft"})",
                     "u",
                     "et",
                     {},
                     false},
        SettingsCase{"non_string_members_ignored",
                     {},
                     {{"OSTREL_TOKEN", "t"}},
                     R"({"url":5,"agent":true})",
                     {},
                     {},
                     {},
                     false,
                     no_address},
        SettingsCase{"byte_order_mark_ignores_file",
                     {},
                     {{"OSTREL_TOKEN", "t"}},
                     "\xEF\xBB\xBF{\"url\":\"http://f\"}",
                     {},
                     {},
                     {},
                     false,
                     no_address},
        SettingsCase{"array_file_supplies_nothing",
                     {},
                     {{"OSTREL_TOKEN", "t"}},
                     R"(["url"])",
                     {},
                     {},
                     {},
                     false,
                     no_address},
        SettingsCase{"address_checked_before_token", {}, {}, {}, {}, {}, {}, false, no_address},
        SettingsCase{"no_token",
                     {"--url", "http://x"},
                     {},
                     R"({"person_token":null})",
                     {},
                     {},
                     {},
                     false,
                     no_token},
        SettingsCase{"agent_env_beats_file",
                     {"--url", "u"},
                     {{"OSTREL_TOKEN", "t"}, {"OSTREL_AGENT", "a-env"}},
                     R"({"agent":"a-file"})",
                     "u",
                     "t",
                     "a-env"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ConfigFlagAndVariableChooseTheFile) {
  const auto dir = std::filesystem::temp_directory_path() / "ostrel-settings-config";
  std::filesystem::create_directories(dir);
  // Each file has its own address and token, so the result shows which one was read.
  std::ofstream(dir / "a.json") << R"({"url":"http://a","person_token":"ta"})";
  std::ofstream(dir / "b.json") << R"({"url":"http://b","person_token":"tb"})";
  const auto a = (dir / "a.json").string();
  const auto b = (dir / "b.json").string();
  // OSTREL_CONFIG names b in both calls, so getting a from the first shows that the flag wins.
  // Other variables are unset, which leaves the file as the only source of address and token.
  Environment env = [&b](const std::string& name) -> std::optional<std::string> {
    if (name == "OSTREL_CONFIG") return b;
    return std::nullopt;
  };
  auto from_flag = resolve_settings({"--config", a}, env);
  ASSERT_TRUE(from_flag);
  EXPECT_EQ(from_flag->url, "http://a");
  // The path is kept as it was given, so that the token can be read from the same file again.
  EXPECT_EQ(from_flag->token_file, a);
  // --config as the last argument has no value: the variable's file applies.
  auto from_env = resolve_settings({"--config"}, env);
  ASSERT_TRUE(from_env);
  EXPECT_EQ(from_env->url, "http://b");
  std::filesystem::remove_all(dir);
}

TEST(SettingsTrace, NamesWhereEachValueCameFrom) {
  const auto dir = std::filesystem::temp_directory_path() / "ostrel-settings-trace";
  std::filesystem::create_directories(dir);
  const auto file = (dir / "s.json").string();
  std::ofstream(file) << R"({"url":"http://file","person_token":"tf","agent":"a-file"})";
  // Makes an Environment from a map. The returned function holds its own copy, since the parameter
  // is gone once this lambda returns.
  const auto environment = [&](std::map<std::string, std::string> values) -> Environment {
    return [values](const std::string& name) -> std::optional<std::string> {
      const auto found = values.find(name);
      return found == values.end() ? std::nullopt : std::optional(found->second);
    };
  };
  using S = SettingSource;
  using O = SettingsFileOrigin;
  // The trace is filled by position: path, origin, whether the file held an object, then the
  // sources of url, token and agent. In the third case OSTREL_TOKEN is set and yet the token has
  // no source, because the search ends when no address is found. In the last case the address is
  // found and the token is not, so the trace still names the flag as the url's source.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;
    SettingsTrace trace;
  } cases[] = {
      {"all from the file named by the flag",
       {"--config", file},
       {},
       {file, O::Flag, true, S::File, S::File, S::File}},
      {"flag and variables beat the file",
       {"--url", "http://flag", "--agent", "a"},
       {{"OSTREL_CONFIG", file}, {"OSTREL_TOKEN", "tv"}},
       {file, O::Variable, true, S::Flag, S::Variable, S::Flag}},
      {"no address: nothing further looked for",
       {"--config", (dir / "none.json").string()},
       {{"OSTREL_TOKEN", "t"}},
       {(dir / "none.json").string(), O::Flag, false, std::nullopt, std::nullopt, std::nullopt}},
      {"default name",
       {"--url", "u"},
       {},
       {".ostrel.json", O::NotFound, false, S::Flag, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto traced = resolve_settings_traced(c.arguments, environment(c.variables));
    EXPECT_EQ(traced.trace.file_path, c.trace.file_path);
    EXPECT_EQ(traced.trace.file_origin, c.trace.file_origin);
    EXPECT_EQ(traced.trace.file_is_object, c.trace.file_is_object);
    EXPECT_EQ(traced.trace.url_source, c.trace.url_source);
    EXPECT_EQ(traced.trace.token_source, c.trace.token_source);
    EXPECT_EQ(traced.trace.agent_source, c.trace.agent_source);
    // The trace never changes what is resolved.
    const auto plain = resolve_settings(c.arguments, environment(c.variables));
    EXPECT_EQ(plain.has_value(), traced.settings.has_value());
    // The last two cases fail, one for want of an address and one of a token, so they have no url
    // to compare.
    if (plain) {
      EXPECT_EQ(plain->url, traced.settings->url);
    }
  }
  std::filesystem::remove_all(dir);
}

// The file --setup writes is found without being named, after the named ones and the working
// folder's; a named file that is missing is not replaced by it.
TEST(SettingsFile, ThePersonsOwnFileComesAfterTheNamedAndTheWorkingFolders) {
#ifdef _WIN32
  // Leaves the test at once, so nothing below runs on Windows.
  GTEST_SKIP() << "the XDG and HOME places; Windows' own is %APPDATA%, tested through the program";
#endif
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("ostrel-person-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The working folder is separate from the two places for a person's own file, so a file found in
  // one cannot be mistaken for the other.
  const auto work = dir / "work";
  const auto config = dir / "config";
  const auto home = dir / "home";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(config / "ostrel");
  std::filesystem::create_directories(home / ".config" / "ostrel");
  const auto xdg_file = (config / "ostrel" / "settings.json").string();
  const auto home_file = (home / ".config" / "ostrel" / "settings.json").string();
  // Different addresses show which of the two files was read.
  std::ofstream(xdg_file) << R"({"url":"http://xdg","person_token":"t-xdg"})";
  std::ofstream(home_file) << R"({"url":"http://home","person_token":"t-home"})";
  const auto previous = std::filesystem::current_path();
  // From here on ".ostrel.json" means the file in work, which exists only for the case that asks
  // for it.
  std::filesystem::current_path(work);

  using O = SettingsFileOrigin;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;
    bool working_folder_file;
    std::string path;  // the file read, and the token's file
    O origin;
    std::optional<std::string> url;  // absent: no address found
  } cases[] = {
      {"XDG_CONFIG_HOME first",
       {},
       {{"XDG_CONFIG_HOME", config.string()}, {"HOME", home.string()}},
       false,
       xdg_file,
       O::PersonFile,
       "http://xdg"},
      {"a relative XDG_CONFIG_HOME names nothing",
       {},
       {{"XDG_CONFIG_HOME", "config"}, {"HOME", home.string()}},
       false,
       home_file,
       O::PersonFile,
       "http://home"},
      {"an empty XDG_CONFIG_HOME is unset",
       {},
       {{"XDG_CONFIG_HOME", ""}, {"HOME", home.string()}},
       false,
       home_file,
       O::PersonFile,
       "http://home"},
      {"the working folder's file comes first",
       {},
       {{"HOME", home.string()}},
       true,
       ".ostrel.json",
       O::WorkingFolder,
       "http://work"},
      {"a named file that is missing stays named",
       {"--config", (dir / "gone.json").string()},
       {{"HOME", home.string()}},
       false,
       (dir / "gone.json").string(),
       O::Flag,
       std::nullopt},
      {"OSTREL_CONFIG likewise",
       {},
       {{"OSTREL_CONFIG", "gone.json"}, {"HOME", home.string()}},
       false,
       "gone.json",
       O::Variable,
       std::nullopt},
      {"no home at all",
       {},
       {{"HOME", "relative"}},
       false,
       ".ostrel.json",
       O::NotFound,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.working_folder_file) {
      // Written before settings are resolved and closed at the end of the statement, so the lookup
      // sees the whole file.
      std::ofstream(".ostrel.json") << R"({"url":"http://work","person_token":"t-work"})";
    }
    const auto traced = resolve_settings_traced(c.arguments, [&](const std::string& name) {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional(found->second);
    });
    EXPECT_EQ(traced.trace.file_path, c.path);
    EXPECT_EQ(traced.trace.file_origin, c.origin);
    if (c.url) {
      ASSERT_TRUE(traced.settings) << traced.settings.error().message();
      EXPECT_EQ(traced.settings->url, *c.url);
      // A refused token is read again from the same file, and the advice names it.
      EXPECT_EQ(traced.settings->token_file, c.path);
      EXPECT_NE(token_advice(traced.settings).find(c.path), std::string::npos);
    } else {
      // The variables in these cases give no address, so without a file there is nothing to
      // resolve.
      EXPECT_FALSE(traced.settings);
    }
    // The next case must not find this file. Removing one that does not exist is no error, so
    // cases that wrote none need no check.
    std::filesystem::remove(".ostrel.json");
  }
  // The process has to leave the folder before it is deleted.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

TEST(SettingsFile, AnythingButASmallRegularFileCountsAsNull) {
  const auto dir = std::filesystem::temp_directory_path() / "ostrel-settings-unreadable";
  // This makes a folder with the name of a settings file: the path exists but is not a regular
  // file.
  std::filesystem::create_directories(dir / ".ostrel.json");
  // The token alone is as long as the limit, so with the JSON around it the file is over. The
  // content is valid JSON, which leaves the size as the only reason to turn it away.
  std::ofstream(dir / "huge.json") << R"({"url":"http://h","person_token":")"
                                   << std::string(settings_file_limit, 't') << R"("})";
  // Gives both the address and the token, so resolving can succeed without the file.
  Environment env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "OSTREL_URL") return "http://env";
    if (name == "OSTREL_TOKEN") return "t";
    return std::nullopt;
  };
  for (const auto& path : {dir / ".ostrel.json", dir / "huge.json"}) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(read_settings_file(path.string()).is_null());
    // Reading the token again from such a file gives none, rather than an empty one or an
    // exception.
    EXPECT_EQ(settings_file_token(path.string()), std::nullopt);
    // Start-up goes on with what the environment gives.
    const auto settings = resolve_settings({"--config", path.string()}, env);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->url, "http://env");
  }
  std::filesystem::remove_all(dir);
}

TEST(TokenAdvice, NamesTheFileOnlyWhenTheTokenCameFromIt) {
  // The fields are url, token, agent and token_file, in that order. Only the last one decides the
  // advice: with a file the token can be replaced there and the prompt sent again, without one the
  // program has to be started anew.
  Settings from_file{"u", "t", {}, ".ostrel.json"};
  EXPECT_EQ(token_advice(from_file),
            "Save a new one as person_token in .ostrel.json, as `ostrel rotate` does while the old "
            "one still works, and send the prompt again.");
  EXPECT_EQ(token_advice(Settings{"u", "t", {}, {}}),
            "Give ostrel-acp a new one and start it again.");
  // Failed settings carry no file to name, so the advice is the same as for a token that came from
  // elsewhere.
  EXPECT_EQ(token_advice(std::unexpected(Failure("no token"))),
            "Give ostrel-acp a new one and start it again.");
}

}  // namespace
}  // namespace ostrel
