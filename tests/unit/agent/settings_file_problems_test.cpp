/*
 * Checks the messages that settings_text_problems gives for the text of a settings file; an empty
 * list means that nothing is wrong with it.
 */
#include "agent/session/settings_file_problems.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(SettingsFileProblems, NamedInAPersonsWords) {
  const struct {
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {R"({"url":"https://sb","person_token":"t","agent":"scribe"})", {}},
      {"{\"url\": \"https://sb\",\n \"person_token\": \"t\",\n}",
       {"it is not JSON: parse error at line 3, column 1: syntax error while parsing object key - "
        "unexpected '}'; expected string literal"}},
      {"\xEF\xBB\xBF{}",
       {"it starts with a byte-order mark (as Notepad saves); save it as UTF-8 without one"}},
      {"{\"url\":\"\xFF\"}", {"it is not UTF-8 text"}},
      {"[1]", {"it holds a JSON array, not an object"}},
      // Too large for a number: said, never thrown at the program's start.
      {R"({"agent": 777e777778})", {"it is not JSON: number overflow parsing '777e777778'"}},
      {R"({"token":"t","URL":"https://sb","agnet":"a","switchboard":"x"})",
       {R"("URL" is not a setting; did you mean "url"?)",
        R"("agnet" is not a setting; did you mean "agent"?)",
        R"("switchboard" is not a setting (the settings are url, person_token and agent))",
        R"("token" is not a setting; did you mean "person_token"?)"}},
      {R"({"person_token":12345,"url":null})",
       {R"("person_token" holds a number, not text in quotes, so it is not used)",
        R"("url" holds a null, not text in quotes, so it is not used)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(settings_text_problems(c.text), c.problems);
  }
}

}  // namespace
}  // namespace ostrel
