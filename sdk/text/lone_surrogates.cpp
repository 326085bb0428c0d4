#include "sdk/text/lone_surrogates.hpp"

#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace {

constexpr std::string_view replacement = "\\ufffd";

// The code unit of a \uXXXX escape at `at` (pointing at its backslash), if that is one.
std::optional<std::uint32_t> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

bool is_high(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> lone_surrogates_replaced(std::string_view text) {
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;  // text before this is in `out` already
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const auto unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // the escaped character, whatever it is, ends no string
      continue;
    }
    if (is_high(*unit)) {
      const auto next = escaped_unit(text, i + 6);
      if (next && is_low(*next)) {
        i += 11;  // the pair, whole
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) {
      if (!replaced) out.reserve(text.size());
      out.append(text.substr(copied, i - copied));
      out.append(replacement);
      copied = i + 6;
      replaced = true;
    }
    i += 5;
  }
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace ostrel
