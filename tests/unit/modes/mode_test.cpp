/*
 * Checks how a command line becomes an action and an exit status. The first argument picks the
 * mode, split_flag_values brings "--flag=value" into the two-item form, has_switch searches the
 * split list, and check_usage either accepts the options or gives the message for the user. Most
 * tests walk a table of cases and print the arguments of the one that fails.
 */
#include "agent/modes/mode.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ostrel {
namespace {

TEST(Mode, AnExceptionEndsACommandWithStatusOne) {
  EXPECT_EQ(run_guarded("--setup", [] { return 0; }), 0);
  EXPECT_EQ(run_guarded("--setup", [] { return 2; }), 2);
  EXPECT_EQ(run_guarded("--setup", []() -> int { throw std::runtime_error("a bug"); }), 1);
  // An int is no std::exception, so a handler for that type alone would let this one through.
  EXPECT_EQ(run_guarded("--check", []() -> int { throw 42; }), 1);
}

TEST(Mode, OnlyTheFirstArgumentChooses) {
  const struct {
    std::vector<std::string> arguments;
    Mode mode;
  } cases[] = {
      {{}, Mode::Protocol},
      {{"--version"}, Mode::Version},
      {{"--help", "--check"}, Mode::Help},
      {{"--check", "--json"}, Mode::Check},
      {{"--setup"}, Mode::Setup},
      {{"--url", "x", "--check"}, Mode::Protocol},
      {{"--Check"}, Mode::Protocol},
      {{"--check=1"}, Mode::Protocol},
  };
  // Names match whole and by case, so "--Check" and "--check=1" both fall back to Protocol.
  for (const auto& c : cases) {
    EXPECT_EQ(mode_of(c.arguments), c.mode) << ::testing::PrintToString(c.arguments);
  }
}

TEST(Mode, UsageAcceptsItsSwitchesAndFlagsWithValues) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<std::string> failure;
  } cases[] = {
      {{}, std::nullopt},
      {{"--json", "--url", "http://x", "--agent", "--json"},
       std::nullopt},  // a value may look like an option
      {{"--url"}, "--url needs a value"},
      {{"--verbose"}, "unknown option --verbose"},
      // Never repeated back: it may be a token pasted in the wrong place.
      {{"secret-token"}, "unexpected argument"},
  };
  for (const auto& c : cases) {
    const auto usable = check_usage(c.arguments, {"--url", "--agent"}, {"--json"});
    // Success becomes nullopt and failure its message, so one comparison covers both outcomes.
    EXPECT_EQ(usable ? std::nullopt : std::optional(usable.error()), c.failure)
        << ::testing::PrintToString(c.arguments);
  }
}

TEST(Mode, FlagsTakeTheirValueAfterAnEqualsSignToo) {
  const struct {
    std::vector<std::string> given, split;
    bool help;
  } cases[] = {
      {{"--url=https://sb", "--json"}, {"--url", "https://sb", "--json"}, false},
      {{"--url", "--agent=x"}, {"--url", "--agent=x"}, false},  // a value stays whole
      {{"--config=", "--help"}, {"--config", "", "--help"}, true},
      {{"--url", "--help"}, {"--url", "--help"}, false},  // the address "--help"
      {{"--verbose=1"}, {"--verbose=1"}, false},          // not a flag: named as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    const auto split = split_flag_values(c.given, {"--url", "--agent", "--config"});
    EXPECT_EQ(split, c.split);
    // The flags are passed again so that their values can be skipped: after "--url", "--help" is a
    // value and not the switch.
    EXPECT_EQ(has_switch(split, {"--url", "--agent", "--config"}, "--help"), c.help);
  }
}

}  // namespace
}  // namespace ostrel
