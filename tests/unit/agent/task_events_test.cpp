#include "agent/turn/task_events.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(ClosingChunk, ReconcilesTheStreamWithTheClosingText) {
  struct Case {
    std::vector<const char*> deltas;
    const char* final_text;
    std::optional<std::string> chunk;
  };
  const Case cases[] = {
      {{"Hel", "lo"}, "Hello", std::nullopt},
      {{"Hel"}, "Hello world", "lo world"},
      {{"Hi"}, "Hello", "\n\nHello"},
      {{}, "Done", "Done"},
      {{"", ""}, "Done", "Done"},
      {{}, "", std::nullopt},
      {{"Hello there"}, "Hello", "\n\nHello"},  // closing text shorter than the stream
      // Same length, one byte apart, at the start, in the middle, at the end.
      {{"abc", "def"}, "xbcdef!", "\n\nxbcdef!"},
      {{"abc", "def"}, "abcxef!", "\n\nabcxef!"},
      {{"abc", "def"}, "abcdex!", "\n\nabcdex!"},
      {{"abc", "def"}, "abcdef!", "!"},
  };
  for (const auto& c : cases) {
    StreamedText streamed;
    for (const char* delta : c.deltas) streamed.append(delta);
    EXPECT_EQ(closing_chunk(streamed, c.final_text), c.chunk) << c.final_text;
  }
}

}  // namespace
}  // namespace ostrel
