/*
 * Looks members up without throwing, whatever type the given value has.
 */
#include "sdk/text/json_members.hpp"

namespace ostrel {

const Json& member_or_null(const Json& object, const char* key) {
  // Static, so the reference returned for an absent member stays valid after the call.
  static const Json null_value;
  if (!object.is_object()) return null_value;
  const auto member = object.find(key);
  return member == object.end() ? null_value : *member;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  const Json& value = member_or_null(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace ostrel
