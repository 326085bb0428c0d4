/*
 * Holds append_json_string to the exact output of compact_text, so that the two ways of writing a
 * string cannot drift apart.
 */
#include "sdk/text/json_text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(AppendJsonString, WritesWhatTheCompactWriterWrites) {
  std::vector<std::string> texts = {"",
                                    "plain",
                                    "quote \" backslash \\ slash /",
                                    "tab\tline\nend\r",
                                    "\b\f\x01\x1f\x7f",
                                    "é — 漢字 😀",
                                    std::string("nul\0byte", 8)};
  // Every ASCII byte alone, which covers each control character, zero included.
  for (int byte = 0; byte < 128; ++byte) texts.push_back(std::string(1, static_cast<char>(byte)));
  for (const auto& text : texts) {
    // Starts non-empty to show that the function appends and does not overwrite.
    std::string out = "x";
    append_json_string(out, text);
    EXPECT_EQ(out, "x" + compact_text(Json(text))) << text;
  }
}

}  // namespace
}  // namespace ostrel
