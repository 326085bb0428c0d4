/*
 * Picks a handful of members out of a frame's text while it is being scanned, without building a
 * JSON tree. The scanner calls FieldReader for each key, value and bracket; the reader tracks its
 * depth and the last key of interest, and stores a value only where both fit. For repeated keys
 * the last one counts.
 */
#include "agent/frame_fields.hpp"

#include "sdk/lib/json_text.hpp"

namespace ostrel {
namespace {

// One set serves both levels; the depth and `in_body_` tell whether the key belonged to the frame
// or its body.
enum class Member { Other, Seq, Kind, Task, Body, Text, Closes, Failed };

Member top_member(std::string_view name) {
  if (name == "seq") return Member::Seq;
  if (name == "kind") return Member::Kind;
  if (name == "task") return Member::Task;
  if (name == "body") return Member::Body;
  return Member::Other;
}

Member body_member(std::string_view name) {
  if (name == "text") return Member::Text;
  if (name == "closes") return Member::Closes;
  if (name == "failed") return Member::Failed;
  return Member::Other;
}

// Depth 1 is inside the frame, depth 2 inside one of its members; only the frame's members and
// the body's are looked at, everything deeper is only checked for being JSON.
class FieldReader final : public JsonEvents {
 public:
  FrameFields fields;

  bool null() override { return other_value(); }
  bool boolean(bool value) override {
    if (at_body_member(Member::Failed)) {
      fields.failed = value;
      return true;
    }
    return other_value();
  }
  bool number_integer(std::int64_t value) override {
    if (at_top_member(Member::Seq)) {
      fields.seq = value;
      return true;
    }
    return other_value();
  }
  bool number_unsigned(std::uint64_t value) override {
    // The JSON parser reports non-negative integers here and negative ones through number_integer.
    // A value above INT64_MAX does not fit the signed field and leaves seq absent.
    if (at_top_member(Member::Seq) && value <= static_cast<std::uint64_t>(INT64_MAX)) {
      fields.seq = static_cast<std::int64_t>(value);
      return true;
    }
    return other_value();
  }
  bool number_float(double, const std::string&) override { return other_value(); }
  bool string(std::string& value) override {
    if (auto* target = string_target()) {
      *target = std::move(value);
      return true;
    }
    return other_value();
  }
  bool binary(Json::binary_t&) override { return other_value(); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) fields.is_object = true;
    // Decided before the depth grows, while `member_` still names the key this object belongs to.
    if (depth_ == 1) in_body_ = member_ == Member::Body;
    // An object or array in place of a wanted scalar clears it: {"kind":"a","kind":{}} ends with
    // no kind.
    other_value();
    ++depth_;
    return true;
  }
  bool key(std::string& name) override {
    if (depth_ == 1) {
      // Clearing at the key covers any new value: {"body":{"text":"a"},"body":3} ends with no
      // text.
      member_ = top_member(name);
      // A repeated "body" replaces the earlier one, members and all.
      if (member_ == Member::Body) clear_body();
    } else if (depth_ == 2 && in_body_) {
      // Keys at depth 2 outside the body are skipped, so a "text" in some other member is not
      // mistaken for the body's.
      member_ = body_member(name);
    }
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    other_value();
    ++depth_;
    return true;
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool at_top_member(Member member) const { return depth_ == 1 && member_ == member; }
  bool at_body_member(Member member) const { return depth_ == 2 && in_body_ && member_ == member; }

  std::optional<std::string>* string_target() {
    if (at_top_member(Member::Kind)) return &fields.kind;
    if (at_top_member(Member::Task)) return &fields.task;
    if (at_body_member(Member::Text)) return &fields.text;
    if (at_body_member(Member::Closes)) return &fields.closes;
    return nullptr;
  }

  // A value of another type where a member is read makes that member absent.
  bool other_value() {
    if (at_top_member(Member::Seq)) fields.seq.reset();
    if (auto* target = string_target()) target->reset();
    if (at_body_member(Member::Failed)) fields.failed = false;
    return true;
  }

  void clear_body() {
    fields.text.reset();
    fields.closes.reset();
    fields.failed = false;
  }

  bool leave() {
    --depth_;
    // Leaving something nested in the body returns to depth 2 and keeps the flag; leaving the body
    // itself returns to depth 1 and drops it.
    if (depth_ <= 1) in_body_ = false;
    // The key's value is complete, so nothing that follows may be stored under it until another
    // key arrives.
    member_ = Member::Other;
    return true;
  }

  int depth_ = 0;
  bool in_body_ = false;  // the object at depth 2 is the frame's "body"
  Member member_ = Member::Other;
};

}  // namespace

std::optional<FrameFields> read_frame_fields(std::string_view text) {
  FieldReader reader;
  // A failed scan discards fields already filled, so half a frame is never returned.
  if (!scan_json_text(text, reader)) return std::nullopt;
  return std::move(reader.fields);
}

}  // namespace ostrel
