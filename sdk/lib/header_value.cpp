/*
 * Checks each byte as unsigned, so that bytes from 0x80 up pass even where char is signed.
 */
#include "sdk/lib/header_value.hpp"

#include <algorithm>

namespace ostrel {

bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

}  // namespace ostrel
