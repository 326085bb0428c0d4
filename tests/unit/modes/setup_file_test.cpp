/*
 * Checks the pieces of the setup command that produce text: merged_settings puts a new address and
 * token into the existing settings, unusable_token says why a token cannot be sent, and
 * editor_entry writes the snippet for an editor's configuration. Each takes strings and gives back
 * a result or a reason, so no file is touched here. JSON results are mostly parsed again before
 * they are compared.
 */
#include "agent/modes/setup_file.hpp"

#include "agent/modes/setup_token.hpp"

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
      {"a byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = merged_settings(c.existing, "https://sb", "t2");
    // A refusal carries an error in place of text, so there is nothing to parse and the case ends
    // here.
    if (!c.written) {
      EXPECT_FALSE(text);
      continue;
    }
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with("}\n"));
    // Comparing parsed values leaves member order and spacing open; only the ending is fixed, by
    // the check above.
    EXPECT_EQ(parse_json_text(*text), c.written);
  }
}

TEST(SetupFile, SaysWhyItLeavesAFileAloneAndNeverThrows) {
  // The three bytes stand before a valid empty object, so the mark alone is the reason for the
  // refusal.
  const auto marked = merged_settings("\xEF\xBB\xBF{}", "https://sb", "t2");
  ASSERT_FALSE(marked);
  EXPECT_TRUE(marked.error().starts_with("it starts with a byte-order mark")) << marked.error();
  EXPECT_EQ(merged_settings("[]", "https://sb", "t2").error(), "it is not a JSON object");
  // JSON text holds UTF-8 only: such an address or token is refused, not thrown over.
  EXPECT_FALSE(merged_settings(std::nullopt, "https://sb", "tok\xff"));
  EXPECT_FALSE(merged_settings(std::nullopt, "https://sb/\xff", "t2"));
}

TEST(SetupToken, OnlyUtf8TextAHeaderCanCarryIsUsable) {
  // The second member is the reason for refusing, or nothing for a usable token. The bytes ED A0
  // BD would encode the surrogate U+D83D, which UTF-8 forbids, so they get the same answer as a
  // stray FF. A line feed is valid UTF-8 and fails only as a header value.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"tok-7Hq2vXk9Lw3", std::nullopt},
      {"tok with spaces\tand a tab", std::nullopt},
      {"", "no token given"},
      {"tok\xff",
       "the token is not valid UTF-8 text: give it exactly as the switchboard issued it"},
      {"tok\xed\xa0\xbd",
       "the token is not valid UTF-8 text: give it exactly as the switchboard issued it"},
      {"tok\nen", "the token is not a valid header value"},
      {std::string(65527, 't'), "the token is too long to send"},
  };
  for (const auto& [token, why] : cases) {
    // Prints at most 20 characters, or the 65527-byte case would flood the log.
    EXPECT_EQ(unusable_token(token), why) << token.substr(0, 20);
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
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(entry) << editor_entry(c.program, c.settings);
    const Json& server = (*entry)["agent_servers"]["Ostrel"];
    EXPECT_EQ(server["command"], c.program);
    EXPECT_EQ(server["env"]["OSTREL_CONFIG"], c.settings);
    EXPECT_EQ(server["args"], Json::array());
    EXPECT_EQ(server["type"], "custom");
  }
  // Looks at the raw text, where each single backslash of the path has to appear doubled.
  EXPECT_NE(editor_entry("C:\\a\\b.exe", "x").find(R"("C:\\a\\b.exe")"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
