#include "sdk/net/silence_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// Looks written as one character each: 'h' heard something since the last look, '.' did not.
// The actions as one character each: '-' none, 'p' ping, 'L' leave.
TEST(SilenceWatch, PingsAfterTwoSilentLooksAndLeavesAfterFour) {
  struct Case {
    std::string looks;
    std::string actions;
  };
  const Case cases[] = {
      {"hhhh", "----"},
      {"..", "-p"},
      {"....", "-p-L"},
      // An answer to the ping, or anything else, starts the count again.
      {"..h....", "-p--p-L"},
      {"...h..", "-p---p"},
      {"h.h.h.h.", "--------"},
  };
  for (const auto& c : cases) {
    SilenceWatch watch;
    std::string actions;
    for (const char look : c.looks) {
      switch (watch.look(look == 'h')) {
        case SilenceWatch::Action::None:
          actions += '-';
          break;
        case SilenceWatch::Action::Ping:
          actions += 'p';
          break;
        case SilenceWatch::Action::Leave:
          actions += 'L';
          break;
      }
    }
    EXPECT_EQ(actions, c.actions) << c.looks;
  }
}

}  // namespace
}  // namespace ostrel
