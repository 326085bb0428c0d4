// Reading an open file to its end without trusting the size it had when opened.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace ostrel::platform {

// `read(data, size)` gives the bytes read, 0 at the end or -1 on failure. Nothing when reading
// failed or the file holds more than `limit` bytes; `expected` is the size it had when opened.
template <class Read>
std::optional<std::string> read_at_most(std::size_t expected, std::size_t limit, Read read) {
  if (expected > limit) return std::nullopt;
  // The size may change while we read: read one byte past the limit to notice growth.
  std::string text(expected + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > limit) return std::nullopt;
      text.resize(std::min(limit + 1, text.size() * 2));
    }
    const std::ptrdiff_t n = read(text.data() + filled, text.size() - filled);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return std::nullopt;
  text.resize(filled);
  return text;
}

}  // namespace ostrel::platform
