#include "agent/turn/waiting_note.hpp"
#include "tests/unit/json_literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel {
namespace {

using test::json;

TEST(WaitingNote, OnlyForARunnerThatIsAway) {
  const DirectoryEntry pixel{"a-p", "pixel", "Pixel", "r-1", true};
  struct Case {
    const char* runners;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {R"({"runners":[{"id":"r-1","name":"attic","here":false,"last_seen_at":"2026-12-01T09:30:00Z"}]})",
       "Waiting for @pixel's runner `attic`, last connected at 2026-12-01T09:30:00Z. Your message "
       "is kept, and "
       "answered when the runner returns."},
      {R"({"runners":[{"id":"r-1","here":false}]})",
       "Waiting for @pixel's runner ``, which has never connected. Your message is kept, and "
       "answered when the "
       "runner returns."},
      {R"({"runners":[{"id":"r-1","name":"a","here":true}]})", std::nullopt},
      {R"({"runners":[{"id":"r-1","name":"a"}]})", std::nullopt},
      {R"({"runners":[{"id":"r-1","name":"a","here":"false"}]})", std::nullopt},
      {R"({"runners":[{"id":"r-2","name":"a","here":false}]})", std::nullopt},
      {R"({"runners":[]})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(waiting_note(pixel, read_runners(json(c.runners))), c.note) << c.runners;
  // An agent without a runner matches a runner without a string id.
  const DirectoryEntry loose{"a-l", "loose", "Loose", std::nullopt, true};
  EXPECT_TRUE(
      waiting_note(loose, read_runners(json(R"({"runners":[{"id":1,"name":"n","here":false}]})"))));
}

}  // namespace
}  // namespace ostrel
