// The few members of a stream frame that decide what happens to it, read straight from its text
// without building a tree: the stream carries mostly small deltas, and this is their hot path.
#pragma once

#include "sdk/text/json_text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Each member as a lenient read of the frame's tree would give it: absent, or of another type,
// counts as absent; a repeated name counts once, with its last value.
struct FrameFields {
  bool is_object = false;
  std::optional<std::int64_t> seq;  // an integer that fits 64 signed bits
  std::optional<std::string> kind;
  std::optional<std::string> task;
  // The members of "body", when it is an object.
  std::optional<std::string> text;
  std::optional<std::string> closes;
  bool failed = false;  // "failed" is true

  bool operator==(const FrameFields&) const = default;
};

// Nothing when `text` is not one JSON text under parse_json_text's rules.
std::optional<FrameFields> read_frame_fields(std::string_view text);

// The same fields read from a frame's tree: slower, and the reference that read_frame_fields is
// checked against; it also reads the frames whose numbers the fast reader cannot take.
FrameFields frame_fields_from_tree(const Json& frame);

}  // namespace ostrel
