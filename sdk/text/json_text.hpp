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

// A leading byte-order mark or a NUL byte, which parse_json_text refuses before parsing. Readers
// that do not build a tree refuse them too, as well as nesting deeper than max_json_depth and
// numbers too large for a double.
bool has_bytes_outside_json(std::string_view text);

// Compact form: no white space, UTF-8 written as is, only what must be escaped is escaped.
std::string compact_text(const Json& value);

// Appends `text` (valid UTF-8) as a JSON string, byte for byte as compact_text writes it; for
// the lines written most often, without building a value first.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ostrel
