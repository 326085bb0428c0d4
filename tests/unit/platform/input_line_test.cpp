/*
 * Checks that read_line_at_most cuts lines out of blocks delivered by a read callback. The
 * caller's carry string holds what was read beyond a line feed, so one input needs the same carry
 * for all its calls. A result has three forms: a line, an empty optional at the end of the input,
 * or an error once a line passes the limit.
 */
#include "platform/input_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ostrel::platform {
namespace {

// Input given in the pieces a pipe or a terminal hands over, each at most `size` bytes a read.
class Pieces {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  // Hands out at most one piece a call, and a piece longer than size over several calls. Once the
  // pieces are used up it returns 0, the end of the input; an empty piece would look the same.
  std::ptrdiff_t operator()(char* data, std::size_t size) {
    ++reads;
    if (pieces_.empty()) return 0;
    std::string& next = pieces_.front();
    const std::size_t n = std::min(size, next.size());
    std::memcpy(data, next.data(), n);
    taken += n;
    next.erase(0, n);
    if (next.empty()) pieces_.erase(pieces_.begin());
    return static_cast<std::ptrdiff_t>(n);
  }
  int reads = 0;
  std::size_t taken = 0;

 private:
  std::vector<std::string> pieces_;
};

TEST(ReadLineAtMost, GivesLineAfterLineFromBlocks) {
  std::string carry;
  // The first piece ends inside the second line, so "sec" has to wait in carry for "ond". std::ref
  // passes this very object, so pieces taken by one call stay taken for the next.
  Pieces input({"first\r\nsec", "ond\n\nlast"});
  EXPECT_EQ(read_line_at_most(carry, 100, std::ref(input)).value(),
            std::optional<std::string>("first\r"));
  EXPECT_EQ(read_line_at_most(carry, 100, std::ref(input)).value(),
            std::optional<std::string>("second"));
  EXPECT_EQ(read_line_at_most(carry, 100, std::ref(input)).value(), std::optional<std::string>(""));
  EXPECT_EQ(read_line_at_most(carry, 100, std::ref(input)).value(),
            std::optional<std::string>("last"));
  // The empty optional is the end of the input, unlike the empty string above, which is a blank
  // line.
  EXPECT_EQ(read_line_at_most(carry, 100, std::ref(input)).value(), std::optional<std::string>());
}

TEST(ReadLineAtMost, FailedReadsEndTheInput) {
  std::string carry;
  EXPECT_EQ(read_line_at_most(carry, 100, [](char*, std::size_t) -> std::ptrdiff_t { return -1; })
                .value(),
            std::optional<std::string>());
}

TEST(ReadLineAtMost, StopsSoonAfterTheLimitWhenNoLineFeedComes) {
  std::string carry;
  int reads = 0;
  const auto endless = [&reads](char* data, std::size_t size) -> std::ptrdiff_t {
    ++reads;
    // Zero bytes hold no line feed, so only the limit can end the call.
    std::memset(data, 0, size);
    return static_cast<std::ptrdiff_t>(size);
  };
  const auto line = read_line_at_most(carry, 64 * 1024, endless);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().limit, 64u * 1024);
  EXPECT_LE(reads, 17);  // 64 KiB in 4 KiB blocks, and one more
}

TEST(ReadLineAtMost, ALineOfExactlyTheLimitIsTaken) {
  // The line feed does not count towards the limit: 10 characters pass and 11 fail, although the
  // whole input arrives in a single read.
  for (const std::size_t length : {std::size_t(10), std::size_t(11)}) {
    std::string carry;
    Pieces input({std::string(length, 't') + "\nnext"});
    const auto line = read_line_at_most(carry, 10, std::ref(input));
    EXPECT_EQ(line.has_value(), length == 10) << length;
  }
}

}  // namespace
}  // namespace ostrel::platform
