#include "sdk/switchboard/frame_fields.hpp"

#include "sdk/text/json_members.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>

namespace ostrel {
namespace {

using boost::json::error_code;
using boost::json::string_view;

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

// Whether the JSON number `number`, which the parser read as `quick`, is a finite double when
// converted exactly. The parser's own conversion is fast but not exact at the edges: it turns
// 0e999 into NaN and the largest doubles into infinity, so those are converted again.
bool fits_a_double(double quick, string_view number) {
  if (std::isfinite(quick) && std::abs(quick) < 1e308) return true;
  double exact = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), exact);
  return error == std::errc() && end == number.data() + number.size() && std::isfinite(exact);
}

// Boost.JSON's event parser: it hands over strings without escapes as views of the text, so a
// delta's text is copied once, straight into the event. Depth 1 is inside the frame, depth 2
// inside one of its members; only the frame's members and the body's are looked at, everything
// deeper is only checked for being JSON.
class FieldReader {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  explicit FieldReader(std::size_t text_size) : text_size_(text_size) {}

  FrameFields fields;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code&) {
    if (depth_ == 0) fields.is_object = true;
    if (depth_ == 1) in_body_ = member_ == Member::Body;
    other_value();
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) { return leave(); }
  bool on_array_begin(error_code&) {
    other_value();
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, error_code&) { return leave(); }

  bool on_key_part(string_view part, std::size_t, error_code&) {
    pending_.append(part.data(), part.size());
    return true;
  }
  bool on_key(string_view last, std::size_t, error_code&) {
    const std::string_view name = whole(last);
    if (depth_ == 1) {
      member_ = top_member(name);
      // A repeated "body" replaces the earlier one, members and all.
      if (member_ == Member::Body) clear_body();
    } else if (depth_ == 2 && in_body_) {
      member_ = body_member(name);
    }
    pending_.clear();
    return true;
  }

  // Strings with escapes come in decoded parts; only those that are kept are gathered.
  bool on_string_part(string_view part, std::size_t, error_code&) {
    if (string_target() == nullptr) return true;
    // The text is an upper bound: the string grows without being moved.
    if (pending_.empty()) pending_.reserve(text_size_);
    pending_.append(part.data(), part.size());
    return true;
  }
  bool on_string(string_view last, std::size_t, error_code&) {
    auto* target = string_target();
    if (target == nullptr) return other_value();
    if (pending_.empty()) {
      target->emplace(last.data(), last.size());
    } else {
      pending_.append(last.data(), last.size());
      *target = std::move(pending_);
      pending_ = std::string();
    }
    return true;
  }

  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t value, string_view, error_code&) {
    if (!at_top_member(Member::Seq)) return other_value();
    fields.seq = value;
    return true;
  }
  bool on_uint64(std::uint64_t value, string_view, error_code&) {
    if (!at_top_member(Member::Seq) || value > static_cast<std::uint64_t>(INT64_MAX)) {
      return other_value();
    }
    fields.seq = static_cast<std::int64_t>(value);
    return true;
  }
  // A number too large for a double is refused, as parse_json_text refuses it.
  bool on_double(double value, string_view number, error_code&) {
    return fits_a_double(value, number) && other_value();
  }
  bool on_bool(bool value, error_code&) {
    if (!at_body_member(Member::Failed)) return other_value();
    fields.failed = value;
    return true;
  }
  bool on_null(error_code&) { return other_value(); }
  // Comments are not JSON; the parser's options never let it report one.
  bool on_comment_part(string_view, error_code&) { return false; }
  bool on_comment(string_view, error_code&) { return false; }

 private:
  bool at_top_member(Member member) const { return depth_ == 1 && member_ == member; }
  bool at_body_member(Member member) const { return depth_ == 2 && in_body_ && member_ == member; }

  std::string_view whole(string_view last) {
    if (pending_.empty()) return {last.data(), last.size()};
    pending_.append(last.data(), last.size());
    return pending_;
  }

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
    if (depth_ <= 1) in_body_ = false;
    member_ = Member::Other;
    return true;
  }

  std::size_t text_size_;
  std::string pending_;  // the parts of a key, or of a kept string, read so far
  int depth_ = 0;
  bool in_body_ = false;  // the object at depth 2 is the frame's "body"
  Member member_ = Member::Other;
};

}  // namespace

std::optional<FrameFields> read_frame_fields(std::string_view text) {
  if (has_bytes_outside_json(text)) return std::nullopt;
  boost::json::parse_options options;
  options.max_depth = max_json_depth;  // counted as the parser goes: no second pass over the text
  boost::json::basic_parser<FieldReader> parser(options, text.size());
  error_code error;
  const auto read = parser.write_some(false, text.data(), text.size(), error);
  // An exponent beyond 32 bits (0e9999999999) stops this parser, though its number may well be
  // a double: such frames are read the slow way.
  if (error == boost::json::error::exponent_overflow) {
    auto tree = parse_json_text(text);
    if (!tree) return std::nullopt;
    return frame_fields_from_tree(*tree);
  }
  if (error || read != text.size()) return std::nullopt;
  return std::move(parser.handler().fields);
}

FrameFields frame_fields_from_tree(const Json& frame) {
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

}  // namespace ostrel
