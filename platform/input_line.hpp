// Reading one line of standard input in blocks, up to a size limit: what a person types or pipes
// into a command (an address, a token) is a line of some bytes, never a whole file or an endless
// stream. Shared by the platforms' readers; no I/O of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace ostrel::platform {

// A line longer than the limit: reading stopped there, and the rest of it was left unread.
struct LineTooLong {
  std::size_t limit;
};

// One line, without its line feed (a carriage return before it stays; the caller decides),
// read with `read(data, size)`: the bytes read, 0 at the end of input, -1 on failure. Bytes read
// past the line are kept in `carry` for the next line, so blocks can be read whole. Nothing when
// input ended (or failed) before any byte; a last line without a line feed is a line. More than
// `limit` bytes before the line feed: LineTooLong, after reading at most `limit` + one block.
template <class Read>
std::expected<std::optional<std::string>, LineTooLong> read_line_at_most(std::string& carry,
                                                                         std::size_t limit,
                                                                         Read read) {
  constexpr std::size_t block = 4096;
  std::string line = std::move(carry);
  carry.clear();
  std::size_t looked = 0;  // bytes of `line` known to hold no line feed
  for (;;) {
    const auto end = line.find('\n', looked);
    if (end != std::string::npos) {
      if (end > limit) return std::unexpected(LineTooLong{limit});
      carry = line.substr(end + 1);
      line.resize(end);
      return line;
    }
    looked = line.size();
    if (line.size() > limit) return std::unexpected(LineTooLong{limit});
    line.resize(looked + block);
    const std::ptrdiff_t n = read(line.data() + looked, block);
    line.resize(looked + static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
  }
}

}  // namespace ostrel::platform
