// Standard input as `--setup` takes the token from it: the first line, read in blocks up to a
// limit, checked, and saved into a settings file (a new one, and one that holds the same bytes).
// The line must not depend on how the bytes arrived, and nothing may throw: a token that passes
// the check is saved as one JSON text that gives it back.
#include "agent/modes/setup_token.hpp"
#include "agent/modes/setup_file.hpp"
#include "fuzz_check.hpp"
#include "platform/input_line.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

using ostrel::fuzz::check;
using Line = std::expected<std::optional<std::string>, ostrel::platform::LineTooLong>;

// Small, so that inputs meet it often.
constexpr std::size_t limit = 256;

Line first_line(std::string_view input, std::size_t block) {
  std::string carry;
  std::size_t at = 0;
  return ostrel::platform::read_line_at_most(
      carry, limit, [&](char* data, std::size_t size) -> std::ptrdiff_t {
        const std::size_t n = std::min({size, block, input.size() - at});
        std::memcpy(data, input.data() + at, n);
        at += n;
        return static_cast<std::ptrdiff_t>(n);
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Line whole = first_line(input, 4096);
  for (const std::size_t block : {std::size_t(1), std::size_t(7)}) {
    const Line pieces = first_line(input, block);
    check(whole.has_value() == pieces.has_value() && (!whole || *whole == *pieces),
          "the same line in any blocks");
  }
  if (!whole || !*whole) return 0;
  std::string token = **whole;
  if (!token.empty() && token.back() == '\r') token.pop_back();

  const bool usable = !ostrel::unusable_token(token).has_value();
  const std::string url = "http://127.0.0.1:1";
  const auto fresh = ostrel::merged_settings(std::nullopt, url, token);
  (void)ostrel::merged_settings(std::string(input), url, token);
  if (usable) {
    check(fresh.has_value(), "a usable token is saved");
    const auto saved = ostrel::parse_json_text(*fresh);
    check(saved && saved->is_object() && (*saved)["person_token"] == token,
          "the saved file gives the token back");
  }
  return 0;
}
