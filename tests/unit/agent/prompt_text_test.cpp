/*
 * Checks how the JSON blocks of a prompt are flattened into the one string that prompt_text
 * returns.
 */
#include "agent/turn/prompt_text.hpp"
#include "tests/unit/json_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

using test::json;

TEST(PromptText, JoinsTheBlocksItKnows) {
  struct Case {
    const char* prompt;
    std::string text;
  };
  // Blocks are joined by a blank line, and unknown ones vanish without leaving a gap. A resource
  // shows its uri in brackets, or "attached" without one, then its text or "(not text)"; a link
  // shows the brackets alone, empty when it has no uri.
  const Case cases[] = {
      {"[]", ""},
      {"null", ""},
      {R"("hello")", ""},
      {R"({"type":"text","text":"a"})", ""},
      {R"([{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}])",
       "a\n\nb"},
      {R"([{"type":"text","text":"a"},{"type":"text"}])", "a\n\n"},
      {R"([{"type":"resource"}])", "[attached]\n(not text)"},
      {R"([{"type":"resource","resource":{"uri":"file:///x","blob":"AA=="}}])",
       "[file:///x]\n(not text)"},
      {R"([{"type":"resource","resource":{"uri":"u","text":"body"}}])", "[u]\nbody"},
      {R"([{"type":"resource_link"},{"type":"resource_link","uri":"file:///y"}])",
       "[]\n\n[file:///y]"},
      {R"([{"type":"Text","text":"a"},5,{"text":"b"}])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_text(json(c.prompt)), c.text) << c.prompt;
}

}  // namespace
}  // namespace ostrel
