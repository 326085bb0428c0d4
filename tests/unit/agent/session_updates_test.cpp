/*
 * Checks how step_update turns the body of a step into a session update for the editor, or into
 * nothing when the type is not one it handles.
 */
#include "agent/editor/session_updates.hpp"
#include "tests/unit/json_literal.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace ostrel {
namespace {

using test::json;

TEST(StepUpdate, CopiesMembersAndLeavesOutNulls) {
  struct Case {
    const char* body;
    std::optional<const char*> update;
  };
  // "id" is renamed to "toolCallId". A null member of the body is dropped, while nulls deeper down
  // are copied. Members are picked by type: a tool_call keeps its title, a tool_call_update does
  // not.
  const Case cases[] = {
      {R"({"type":"plan","entries":[{"content":"a","priority":null}]})",
       R"({"entries":[{"content":"a","priority":null}],"sessionUpdate":"plan"})"},
      {R"({"type":"plan"})", R"({"sessionUpdate":"plan"})"},
      {R"({"type":"tool_call","id":"c1","title":"T","kind":"read","status":"pending","extra":1})",
       R"({"kind":"read","sessionUpdate":"tool_call","status":"pending","title":"T","toolCallId":"c1"})"},
      {R"({"type":"tool_call","id":null,"kind":{"x":[1]}})",
       R"({"kind":{"x":[1]},"sessionUpdate":"tool_call"})"},
      {R"({"type":"tool_call_update","id":"c1","status":"completed","title":"ignored"})",
       R"({"sessionUpdate":"tool_call_update","status":"completed","toolCallId":"c1"})"},
      {R"({"type":"thought"})", std::nullopt},
      {R"({"type":7})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto update = step_update(json(c.body));
    if (c.update) {
      ASSERT_TRUE(update) << c.body;
      // Both sides are parsed values, so key order plays no part.
      EXPECT_EQ(*update, json(*c.update)) << c.body;
    } else {
      EXPECT_FALSE(update) << c.body;
    }
  }
}

}  // namespace
}  // namespace ostrel
