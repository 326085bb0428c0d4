/*
 * Checks which bytes is_valid_header_value lets into a header.
 */
#include "sdk/text/header_value.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(HeaderValue, RefusesControlCharactersButTab) {
  using namespace std::string_view_literals;
  for (const auto valid : {"Bearer demo-token"sv, "a\tb"sv, "caf\xc3\xa9"sv, ""sv, "~!@#"sv}) {
    EXPECT_TRUE(is_valid_header_value(valid)) << valid;
  }
  // The sv suffix keeps the bytes after the zero; a plain C string would end at "a" and be valid.
  for (const auto invalid :
       {"tok\r\nx-admin: 1"sv, "tok\n"sv, "tok\r"sv, "a\0b"sv, "a\x7f"sv, "\x1b[0m"sv}) {
    EXPECT_FALSE(is_valid_header_value(invalid));
  }
}

}  // namespace
}  // namespace ostrel
