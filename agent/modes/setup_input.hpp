// What a person types or pastes into `--setup`, taken the way they meant it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// `text` without the spaces, tabs and line ends around it.
std::string_view trimmed(std::string_view text);

struct TypedAddress {
  std::string address;         // trimmed, without trailing slashes
  bool assumed_https = false;  // a bare host name, taken as https://HOST
};
// A bare host ("switchboard.example", "sb.example:8443") is taken as https://.
TypedAddress typed_address(std::string_view text);

// The "url" a settings file's text holds, when it holds one.
std::optional<std::string> saved_address(const std::optional<std::string>& file_text);

}  // namespace ostrel
