#include "sdk/switchboard/stream_address.hpp"

#include <algorithm>
#include <cctype>

namespace ostrel {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string stream_address(std::string_view base_url, std::optional<std::int64_t> after) {
  std::string address(base_url);
  // Schemes ignore case: "HTTP://" is http too.
  const auto scheme_end = address.find("://");
  const std::string_view scheme = std::string_view(address).substr(0, scheme_end);
  if (scheme_end != std::string::npos && equals_ignoring_case(scheme, "http")) {
    address.replace(0, scheme_end, "ws");
  } else if (scheme_end != std::string::npos && equals_ignoring_case(scheme, "https")) {
    address.replace(0, scheme_end, "wss");
  } else if (const auto at = address.find("http"); at != std::string::npos) {
    address.replace(at, 4, "ws");
  }
  address += "/v1/stream";
  if (after) address += "?after=" + std::to_string(*after);
  return address;
}

}  // namespace ostrel
