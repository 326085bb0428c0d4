// A frame's fields as a lenient read of its whole tree gives them: the frame reader must agree
// with it on every frame, however odd (the unit table and the stream fuzz target check it).
#pragma once

#include "agent/frame_fields.hpp"
#include "sdk/lib/json_members.hpp"
#include "sdk/lib/json_text.hpp"

#include <cstdint>

namespace ostrel::test {

inline FrameFields frame_fields_from_tree(const Json& frame) {
  FrameFields fields;
  fields.is_object = frame.is_object();
  const Json& seq = member_or_null(frame, "seq");
  if (seq.is_number_integer() && !seq.is_number_unsigned()) fields.seq = seq.get<std::int64_t>();
  if (seq.is_number_unsigned() && seq.get<std::uint64_t>() <= INT64_MAX) {
    fields.seq = static_cast<std::int64_t>(seq.get<std::uint64_t>());
  }
  fields.kind = string_member(frame, "kind");
  fields.task = string_member(frame, "task");
  const Json& body = member_or_null(frame, "body");
  fields.text = string_member(body, "text");
  fields.closes = string_member(body, "closes");
  const Json& failed = member_or_null(body, "failed");
  fields.failed = failed.is_boolean() && failed.get<bool>();
  return fields;
}

inline bool same_fields(const FrameFields& a, const FrameFields& b) {
  return a.is_object == b.is_object && a.seq == b.seq && a.kind == b.kind && a.task == b.task &&
         a.text == b.text && a.closes == b.closes && a.failed == b.failed;
}

}  // namespace ostrel::test
