/*
 * Builds the bearer header value, checking the token's bytes first and then its length.
 */
#include "sdk/text/header_value.hpp"

#include <algorithm>

namespace ostrel {

bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be refused.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

std::expected<std::string, std::string> bearer_authorization(std::string_view token) {
  if (!is_valid_header_value(token)) {
    return std::unexpected("the token is not a valid header value");
  }
  std::string value = "Bearer ";
  // The prefix takes 7 bytes, leaving 65526 for the token.
  if (token.size() > max_header_value - value.size()) {
    return std::unexpected("the token is too long to send");
  }
  value += token;
  return value;
}

}  // namespace ostrel
