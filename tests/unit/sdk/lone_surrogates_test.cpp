#include "sdk/text/lone_surrogates.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(LoneSurrogatesReplaced, ReplacesEachHalfWithoutItsPartner) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("cut \ud83d")", R"("cut \ufffd")"},                  // a high half at the end
      {R"("\ude00 rest")", R"("\ufffd rest")"},                // a low half alone
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},  // the second high one has its pair
      {R"("\uD83Dx")", R"("\ufffdx")"},                        // upper-case digits
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")"},  // followed by an escape of another kind
      {R"({"\udbff":"\udc00\udc00"})", R"({"\ufffd":"\ufffd\ufffd"})"},  // member names too
      {R"(["\\ud83d","\ud83d"])", R"(["\\ud83d","\ufffd"])"},  // an escaped backslash is no escape
      {R"("\"\ud83d\"")", R"("\"\ufffd\"")"},                  // an escaped quote ends no string
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(lone_surrogates_replaced(text), expected) << text;
  }
}

TEST(LoneSurrogatesReplaced, LeavesTextsWithoutLoneHalvesAlone) {
  const std::string texts[] = {
      R"({"id":1,"method":"initialize"})",
      R"("\ud83d\ude00 a whole pair")",
      R"("\u00e9 \u0000 \"quoted\"")",
      R"(\ud83d)",   // outside a string
      R"("\ud83")",  // not an escape of four digits
      R"("unterminated \)",
      "",
  };
  for (const auto& text : texts) EXPECT_EQ(lone_surrogates_replaced(text), std::nullopt) << text;
}

}  // namespace
}  // namespace ostrel
