/*
 * Flattens an array of content blocks into one string with a blank line between pieces; blocks of
 * types other than text, resource and resource_link are left out, and a prompt that is not an
 * array gives an empty string.
 */
#include "agent/turn/prompt_text.hpp"

#include "sdk/text/json_members.hpp"

#include <optional>
#include <vector>

namespace ostrel {
namespace {

std::optional<std::string> piece(const Json& block) {
  const auto type = string_member(block, "type");
  if (!type) return std::nullopt;
  if (*type == "text") return string_member(block, "text").value_or("");
  if (*type == "resource") {
    const Json& inner = member_or_null(block, "resource");
    return "[" + string_member(inner, "uri").value_or("attached") + "]\n" +
           string_member(inner, "text").value_or("(not text)");
  }
  if (*type == "resource_link") return "[" + string_member(block, "uri").value_or("") + "]";
  return std::nullopt;
}

}  // namespace

std::string prompt_text(const Json& prompt) {
  if (!prompt.is_array()) return {};
  std::string text;
  bool first = true;
  for (const auto& block : prompt) {
    auto added = piece(block);
    if (!added) continue;
    // A flag rather than text.empty(), because an empty text block still counts as a piece: an
    // empty block and then "hi" gives two newlines followed by "hi".
    if (!first) text += "\n\n";
    text += *added;
    first = false;
  }
  return text;
}

}  // namespace ostrel
