#include "sdk/text/redact_token.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(RedactToken, HidesEveryOccurrenceEvenRunIntoOtherText) {
  const struct {
    std::string text, token, redacted;
  } cases[] = {
      {"unknown token tok-123456.", "tok-123456", "unknown token [token]."},
      {"tok-123456", "tok-123456", "[token]"},
      {"Bearer tok-123456, again tok-123456", "tok-123456", "Bearer [token], again [token]"},
      {"token=\"x\"", "x", "token=\"[token]\""},
      // Text from elsewhere may run the token into its neighbours.
      {"777tok-123456777", "tok-123456", "777[token]777"},
      {"tok-123456tok-123456", "tok-123456", "[token][token]"},
      {"nothing to hide", "", "nothing to hide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_token(c.text, c.token), c.redacted) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
