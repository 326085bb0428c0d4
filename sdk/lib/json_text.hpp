// The program's one JSON representation and its strict text reader.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// std::map-backed objects: keys come out in byte order, which is the order we must write.
using Json = nlohmann::json;

// Deepest nesting of arrays and objects that a JSON text may have.
inline constexpr int max_json_depth = 127;

// Parses exactly one JSON text (white space around it allowed). Deeper nesting than
// max_json_depth, trailing bytes, a leading byte-order mark, a NUL byte and invalid UTF-8 inside
// strings are failures.
std::optional<Json> parse_json_text(std::string_view text);

// The rules that parse_json_text checks before parsing: no leading byte-order mark, no NUL byte,
// nesting within max_json_depth. Readers that do not build a tree check them too, and refuse
// numbers too large for a double, as parse_json_text does.
bool within_json_text_limits(std::string_view text);

// Compact form: no white space, UTF-8 written as is, only what must be escaped is escaped.
std::string compact_text(const Json& value);

// Appends `text` (valid UTF-8) as a JSON string, byte for byte as compact_text writes it; for
// the lines written most often, without building a value first.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ostrel
