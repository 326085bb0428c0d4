// The switchboard's answers read as values: lenient, so that an odd member never fails a call.
#include "sdk/switchboard/switchboard_types.hpp"
#include "tests/unit/json_literal.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::json;

TEST(ParseEntry, NeedsStringIdHandleAndName) {
  EXPECT_FALSE(parse_entry(Json{{"id", "a"}, {"handle", "h"}}));
  EXPECT_FALSE(parse_entry(Json{{"id", 1}, {"handle", "h"}, {"name", "n"}}));
  EXPECT_FALSE(parse_entry(Json::array()));
  auto entry = parse_entry(
      Json{{"id", "a"}, {"handle", "h"}, {"name", "n"}, {"runner", 3}, {"kind", "Agent"}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (DirectoryEntry{"a", "h", "n", std::nullopt, false}));
  entry = parse_entry(
      Json{{"id", "a"}, {"handle", "h"}, {"name", "n"}, {"runner", "r"}, {"kind", "agent"}});
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (DirectoryEntry{"a", "h", "n", "r", true}));
}

TEST(SwitchboardAnswers, ReadLeniently) {
  EXPECT_FALSE(read_me(json(R"({"person":null})")).person);
  EXPECT_FALSE(read_me(json(R"([])")).person);
  const auto me = read_me(json(R"({"person":{"handle":"ada","name":7}})")).person;
  ASSERT_TRUE(me);
  EXPECT_EQ(me->handle, "ada");
  EXPECT_FALSE(me->name);

  // Invalid actors are left out; the listing's order is kept.
  const auto entries = read_directory(json(
      R"({"actors":[{"id":"b","handle":"zed","name":"Z"},{"id":1},{"id":"a","handle":"amy","name":"A"}]})"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].handle, "zed");
  EXPECT_TRUE(read_directory(json(R"({"actors":{}})")).empty());

  const auto runners = read_runners(json(R"({"runners":[{"id":"r","name":"box","here":"no"},3]})"));
  ASSERT_EQ(runners.size(), 2u);
  EXPECT_EQ(runners[0].id, "r");
  EXPECT_FALSE(runners[0].here);  // not a boolean: unsaid
  EXPECT_FALSE(runners[1].id);

  EXPECT_EQ(opened_task(json(R"({"body":{"opens":[{"task":"t1"},{"task":"t2"}]}})")), "t1");
  EXPECT_FALSE(opened_task(json(R"({"body":{"opens":[]}})")));
  EXPECT_FALSE(opened_task(json(R"({"opens":[{"task":"t1"}]})")));
}

TEST(SwitchboardAnswers, AMessageBodyKeepsItsBytes) {
  EXPECT_EQ(
      compact_text(message_body({.idempotency_key = "s-1", .text = "hi \"you\"", .to = {"a1"}})),
      R"({"idempotency_key":"s-1","text":"hi \"you\"","to":["a1"]})");
}

}  // namespace
}  // namespace ostrel
