#include "agent/turn/streamed_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

TEST(StreamedText, KnowsWhatStartsWithIt) {
  // Pieces split anywhere give the same answer as the whole: a long text through many deltas.
  std::string answer;
  for (int i = 0; i < 5000; ++i) answer += "piece " + std::to_string(i) + "\n";
  StreamedText streamed;
  for (std::size_t at = 0; at < answer.size(); at += 7) streamed.append(answer.substr(at, 7));
  EXPECT_EQ(streamed.size(), answer.size());
  EXPECT_TRUE(streamed.is_prefix_of(answer));
  EXPECT_TRUE(streamed.is_prefix_of(answer + " and more"));
  std::string changed = answer;
  changed[answer.size() / 2] ^= 1;
  EXPECT_FALSE(streamed.is_prefix_of(changed));
  EXPECT_FALSE(streamed.is_prefix_of(answer.substr(0, answer.size() - 1)));
}

}  // namespace
}  // namespace ostrel
