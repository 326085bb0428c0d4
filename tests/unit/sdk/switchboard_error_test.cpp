#include "sdk/switchboard/switchboard_error.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Kind = SwitchboardError::Kind;

TEST(SwitchboardError, TextsOfTheFourKinds) {
  const std::pair<SwitchboardError, std::string> cases[] = {
      {{.kind = Kind::Refused, .detail = "unknown token"},
       "the switchboard refused the token: unknown token"},
      {{.kind = Kind::Refused}, "the switchboard refused the token: "},
      {{.kind = Kind::Status, .status = 500, .detail = "database down"}, "500 database down"},
      {{.kind = Kind::Status, .status = 404}, "404 "},
      {{.kind = Kind::Transport, .detail = "Connection refused"},
       "could not reach the switchboard (is it running?): Connection refused"},
      {{.kind = Kind::Stream, .detail = "end of stream"},
       "could not open the stream: end of stream"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

TEST(ErrorText, TakesOnlyAStringErrorMember) {
  EXPECT_EQ(error_text({{"error", "busy"}, {"code", 3}}), "busy");
  EXPECT_EQ(error_text({{"error", nullptr}}), "");
  EXPECT_EQ(error_text({{"message", "busy"}}), "");
  EXPECT_EQ(error_text("busy"), "");
  EXPECT_EQ(error_text(nullptr), "");
}

}  // namespace
}  // namespace ostrel
