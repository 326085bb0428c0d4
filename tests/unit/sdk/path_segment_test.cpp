#include "sdk/text/path_segment.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(PathSegment, EncodesAllButUnreservedCharacters) {
  EXPECT_EQ(path_segment("task-1._~AZaz09"), "task-1._~AZaz09");
  EXPECT_EQ(path_segment("../x/y?z#w"), "..%2Fx%2Fy%3Fz%23w");
  EXPECT_EQ(path_segment("a b%\xc3\xa9"), "a%20b%25%C3%A9");
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("."), "%2E");
  EXPECT_EQ(path_segment("..."), "...");
}

}  // namespace
}  // namespace ostrel
