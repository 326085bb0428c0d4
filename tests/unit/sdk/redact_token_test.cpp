#include "sdk/text/redact_token.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(RedactToken, HidesTheTokenWhereItStandsAloneNeverInsideWords) {
  const struct {
    std::string text, token, redacted;
  } cases[] = {
      {"unknown token tok-123456.", "tok-123456", "unknown token [token]."},
      {"tok-123456", "tok-123456", "[token]"},
      {"Bearer tok-123456, again tok-123456", "tok-123456", "Bearer [token], again [token]"},
      {"token=\"x\"", "x", "token=\"[token]\""},
      // A short token is not blotted out of the program's own words.
      {"direct: no proxy variable is set", "x", "direct: no proxy variable is set"},
      {"unknown token", "o", "unknown token"},
      {"token ok", "ok", "token [token]"},
      // A token whose ends are not letters stands alone anywhere.
      {"abc-=-def", "-=-", "abc[token]def"},
      {"nothing to hide", "", "nothing to hide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_token(c.text, c.token), c.redacted) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
