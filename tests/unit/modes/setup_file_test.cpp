#include "agent/modes/setup_file.hpp"

#include "sdk/text/json_text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(SetupFile, ReplacesAddressAndTokenAndKeepsEverythingElse) {
  const struct {
    const char* name;
    std::optional<std::string> existing;
    std::optional<Json> written;  // nothing: refused
  } cases[] = {
      {"no file", std::nullopt, Json{{"url", "https://sb"}, {"person_token", "t2"}}},
      {"other members kept", R"({"agent":"scribe","url":"http://old","person_token":"t1","x":[1]})",
       Json{{"agent", "scribe"}, {"url", "https://sb"}, {"person_token", "t2"}, {"x", {1}}}},
      {"members of another type replaced", R"({"url":7,"person_token":null})",
       Json{{"url", "https://sb"}, {"person_token", "t2"}}},
      {"not JSON", "{\"url\":", std::nullopt},
      {"an array", "[]", std::nullopt},
      {"not UTF-8", "{\"agent\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = merged_settings(c.existing, "https://sb", "t2");
    if (!c.written) {
      EXPECT_FALSE(text);
      continue;
    }
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("}\n"));
    EXPECT_EQ(parse_json_text(*text), c.written);
  }
}

TEST(SetupFile, EditorEntryHoldsBothPathsAsJsonStrings) {
  const struct {
    std::string program, settings;
  } cases[] = {
      {"/usr/local/bin/ostrel-acp", "/home/ada/.config/ostrel/settings.json"},
      {"C:\\Program Files\\Ostrel\\ostrel-acp.exe",
       "C:\\Users\\ada \"x\"\\AppData\\Roaming\\ostrel\\settings.json"},
  };
  for (const auto& c : cases) {
    const auto entry = parse_json_text(editor_entry(c.program, c.settings));
    ASSERT_TRUE(entry) << editor_entry(c.program, c.settings);
    const Json& server = (*entry)["agent_servers"]["Ostrel"];
    EXPECT_EQ(server["command"], c.program);
    EXPECT_EQ(server["env"]["OSTREL_CONFIG"], c.settings);
    EXPECT_EQ(server["args"], Json::array());
    EXPECT_EQ(server["type"], "custom");
  }
  EXPECT_NE(editor_entry("C:\\a\\b.exe", "x").find(R"("C:\\a\\b.exe")"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
