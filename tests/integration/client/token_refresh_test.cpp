#include "agent/session/settings.hpp"
#include "sdk/switchboard/switchboard_client.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel {
namespace {

TokenReload from_file(const std::filesystem::path& path) {
  return [path = path.string()] { return settings_file_token(path); };
}

TEST(RefreshToken, TakesADifferentStringFromTheTokenFile) {
  struct Case {
    const char* name;
    std::optional<std::string> file_content;  // absent: no such file
    bool refreshed;
    std::string token_after;
  };
  const Case cases[] = {
      {"different token", R"({"person_token":"t2","url":"http://x"})", true, "t2"},
      {"taken exactly as written", R"({"person_token":" t2 "})", true, " t2 "},
      {"same token", R"({"person_token":"t1"})", false, "t1"},
      {"not a string", R"({"person_token":7})", false, "t1"},
      {"no such member", R"({"token":"t2"})", false, "t1"},
      {"not an object", R"(["t2"])", false, "t1"},
      {"not JSON", "person_token = t2", false, "t1"},
      {"empty file", "", false, "t1"},
      {"no file", std::nullopt, false, "t1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    if (c.file_content) dir.write("settings.json", *c.file_content);
    const auto client = SwitchboardClient::make("http://127.0.0.1:9", "t1", from_file(path));
    EXPECT_EQ(client.refresh_token("t1"), c.refreshed);
    EXPECT_EQ(client.current_token(), c.token_after);
  }
}

TEST(RefreshToken, SeesAReplacementMadeThroughAnotherCopy) {
  test::TempDir dir;
  const auto path = dir.write("settings.json", R"({"person_token":"t2"})");
  const auto client = SwitchboardClient::make("http://127.0.0.1:9", "t1", from_file(path));
  const auto copy = client;
  ASSERT_TRUE(copy.refresh_token("t1"));
  EXPECT_EQ(client.current_token(), "t2");

  // The file is not consulted when the cell already moved on from the refused token.
  std::filesystem::remove(path);
  EXPECT_TRUE(client.refresh_token("t1"));
  EXPECT_FALSE(client.refresh_token("t2"));
}

TEST(RefreshToken, ReadsTheFileAnewOnEveryCall) {
  test::TempDir dir;
  const auto path = dir.write("settings.json", R"({"person_token":"t1"})");
  const auto client = SwitchboardClient::make("http://127.0.0.1:9", "t1", from_file(path));
  EXPECT_FALSE(client.refresh_token("t1"));
  dir.write("settings.json", R"({"person_token":"t3"})");
  EXPECT_TRUE(client.refresh_token("t1"));
  EXPECT_EQ(client.current_token(), "t3");
}

TEST(RefreshToken, WithoutATokenFileThereIsNothingToRefresh) {
  const auto client = SwitchboardClient::make("http://127.0.0.1:9", "t1", nullptr);
  EXPECT_FALSE(client.can_reload_token());
  EXPECT_FALSE(client.refresh_token("t1"));
  EXPECT_TRUE(client.refresh_token("t0"));
}

TEST(SwitchboardClientMake, StripsEveryTrailingSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h:1//", "http://h:1"},
      {"http://h:1/api/", "http://h:1/api"},
      {"http://h:1", "http://h:1"},
      {"///", ""},
      {"", ""},
  };
  for (const auto& [given, kept] : cases) {
    EXPECT_EQ(SwitchboardClient::make(given, "t", nullptr).base_url(), kept) << given;
  }
}

}  // namespace
}  // namespace ostrel
