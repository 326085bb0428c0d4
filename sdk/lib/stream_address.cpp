/*
 * Turns the base address into the stream's: replacing only the four letters http leaves the s, so
 * https becomes wss.
 */
#include "sdk/lib/stream_address.hpp"

namespace ostrel {

std::string stream_address(std::string_view base_url, std::optional<std::int64_t> after) {
  std::string address(base_url);
  if (const auto at = address.find("http"); at != std::string::npos) address.replace(at, 4, "ws");
  address += "/v1/stream";
  if (after) address += "?after=" + std::to_string(*after);
  return address;
}

}  // namespace ostrel
