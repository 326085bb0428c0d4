/*
 * Checks JsonOutline, which takes a JSON text in parts and keeps a small object of its outermost
 * short scalar members. Feeding comes first; finish then gives the outline, or nothing if the
 * whole was not one JSON object, while so_far gives the complete members of a text still open.
 */
#include "sdk/text/json_outline.hpp"

#include "sdk/text/json_text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The outline of `text` fed in parts of `part` bytes.
std::optional<std::string> outline_of(std::string_view text, std::size_t part) {
  JsonOutline outline;
  // part must be above zero or the loop would not end. An empty text is never fed, so finish then
  // meets an untouched outline.
  for (std::size_t at = 0; at < text.size(); at += part) outline.feed(text.substr(at, part));
  return outline.finish();
}

TEST(JsonOutline, KeepsTheShortScalarsOfTheOutermostObject) {
  // One character over the length kept, so the member "long" is missing from the expected outline.
  const std::string long_text(JsonOutline::kept_string + 1, 'z');
  const std::string text =
      R"({"body":{"text":")" + long_text +
      R"(","closes":"task-9"},"kind":"message",)"
      R"("list":[1,{"seq":2}],"long":")" +
      long_text +
      R"(","seq":812,"task":"task-9",)"
      R"("n":-1.5,"t":true,"z":null,"u":18446744073709551615,"e\u0073c":"\u00e9"} )";
  const std::string expected =
      R"({"esc":"é","kind":"message","n":-1.5,"seq":812,"t":true,"task":"task-9",)"
      R"("u":18446744073709551615,"z":null})";
  // Parts of one byte split every escape, number and name; the last size feeds the text whole.
  for (std::size_t part : {std::size_t(1), std::size_t(7), std::size_t(4096), text.size()}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(outline_of(text, part), expected);
  }
}

TEST(JsonOutline, ARepeatedNameKeepsItsLastValue) {
  // The second "task" is an object, which is not kept, so the earlier "a" stays.
  EXPECT_EQ(outline_of(R"({"seq":1,"seq":2,"task":"a","task":{}})", 3), R"({"seq":2,"task":"a"})");
}

TEST(JsonOutline, NothingForWhatIsNotOneJsonObject) {
  const std::string texts[] = {
      "",
      "not json",
      "[1,2]",
      R"("text")",
      R"({"a":1} {"b":2})",
      R"({"a":)",
      R"({"a":1,})",
      "\xEF\xBB\xBF{}",
      std::string("{\"a\":\"\0\"}", 10),
      R"({"a":"\ud83d"})",                            // no lone surrogates here
      std::string(128, '[') + std::string(128, ']'),  // too deep
  };
  for (const auto& text : texts) {
    for (std::size_t part : {std::size_t(1), std::size_t(5), std::size_t(1000)}) {
      EXPECT_EQ(outline_of(text, part), std::nullopt) << text << " in parts of " << part;
    }
  }
}

TEST(JsonOutline, StaysSmallWhateverTheTextHolds) {
  JsonOutline outline;
  outline.feed("{");
  // Feeds over 10 MB, far more than the outline may hold.
  for (int i = 0; i < 100000; ++i)
    outline.feed("\"m" + std::to_string(i) + "\":\"" + std::string(100, 'v') + "\",");
  outline.feed(R"("seq":7})");
  const auto whole = outline.finish();
  ASSERT_TRUE(whole);
  EXPECT_LE(whole->size(), 2 * JsonOutline::kept_total);
  // Reaching the bound must not cost the first member.
  EXPECT_NE(whole->find("\"m0\""), std::string::npos);
}

TEST(JsonOutline, SoFarGivesTheMembersCompleteBeforeTheTextWasGivenUp) {
  JsonOutline outline;
  outline.feed(R"({"seq":41,"task":"task-1","body":{"text":"never end)");
  // "body" is still open and left out, yet the result is a closed object.
  EXPECT_EQ(outline.so_far(), R"({"seq":41,"task":"task-1"})");
  JsonOutline nothing_yet;
  EXPECT_EQ(nothing_yet.so_far(), "{}");
}

}  // namespace
}  // namespace ostrel
