/*
 * Checks read_frame_fields against a second, simpler way to the same answer: parse the whole frame
 * into a tree and pick the fields from it. Both must agree on odd frames, with repeated names,
 * wrong types or look-alike members at other depths, and both must refuse the same malformed
 * texts. When the reader gains a field, fields_from_tree and the comparisons need it too.
 */
#include "agent/frame_fields.hpp"

#include "sdk/lib/json_members.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The fields as a lenient read of the whole tree gives them: the reader must agree with it on
// every frame, however odd.
FrameFields fields_from_tree(const Json& frame) {
  FrameFields fields;
  fields.is_object = frame.is_object();
  const Json& seq = member_or_null(frame, "seq");
  // The parser keeps a number without a minus sign as unsigned, so -4 is taken here and 3 by the
  // branch below. There 9223372036854775807 still fits, while 9223372036854775808 is one too many
  // and leaves seq as it was.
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
  // The type is checked first because get<bool> throws on anything else; "failed":"yes" therefore
  // counts as false.
  fields.failed = failed.is_boolean() && failed.get<bool>();
  return fields;
}

TEST(ReadFrameFields, AgreesWithTheTree) {
  const char* frames[] = {
      R"({"seq":3,"task":"t","kind":"delta","body":{"text":"Hi"}})",
      R"({"kind":"message","task":"t","body":{"closes":"t","failed":true,"text":"x"}})",
      R"({"body":{"text":"late"},"kind":"delta"})",
      R"({"seq":-4})",
      R"({"seq":9223372036854775807})",
      R"({"seq":9223372036854775808})",
      R"({"seq":1.5,"kind":7,"task":null})",
      R"({"seq":[1,2],"kind":{"kind":"hello"},"task":["t"]})",
      // A repeated name counts with its last value, a repeated body as a whole.
      R"({"kind":"delta","kind":"hello","seq":1,"seq":"2"})",
      R"({"body":{"text":"a","closes":"t","failed":true},"body":{"text":"b"}})",
      R"({"body":{"text":"a"},"body":5})",
      R"({"body":{"text":"a","text":{"x":1},"failed":true,"failed":"yes"}})",
      // Only the body's own members count, not those of objects inside it or beside it.
      R"({"body":{"x":{"text":"deep"},"y":[{"closes":"t"}],"closes":"c"}})",
      R"({"other":{"text":"no","seq":5},"text":"no","closes":"no"})",
      R"({"body":[{"text":"no"}],"failed":true})",
      R"([{"seq":1,"kind":"hello"}])",
      R"("text")",
      R"({})",
  };
  for (const char* text : frames) {
    SCOPED_TRACE(text);
    const auto read = read_frame_fields(text);
    ASSERT_TRUE(read.has_value());
    // The tree is taken without a check, so an entry in the list has to be valid JSON.
    const auto expected = fields_from_tree(*parse_json_text(text));
    EXPECT_EQ(read->is_object, expected.is_object);
    EXPECT_EQ(read->seq, expected.seq);
    EXPECT_EQ(read->kind, expected.kind);
    EXPECT_EQ(read->task, expected.task);
    EXPECT_EQ(read->text, expected.text);
    EXPECT_EQ(read->closes, expected.closes);
    EXPECT_EQ(read->failed, expected.failed);
  }
}

TEST(ReadFrameFields, RefusesWhatIsNotOneJsonText) {
  // Depth counts open arrays: 127 is the most that is read, 128 is refused.
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const std::string deep_enough = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_frame_fields(deep_enough).has_value());
  const std::string refused[] = {
      "", "{", R"({"kind":"delta"} x)", "\xEF\xBB\xBF{}", "{\"text\":\"\xFF\"}",
      R"({"text":"\ud800"})", R"({"a":1,})", "// c\n{}", too_deep,
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_frame_fields(text).has_value());
    EXPECT_FALSE(parse_json_text(text).has_value());
  }
}

}  // namespace
}  // namespace ostrel
