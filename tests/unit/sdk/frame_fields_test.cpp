#include "sdk/switchboard/frame_fields.hpp"

#include "sdk/text/json_text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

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
      // Escapes are decoded, in kept strings and in names alike.
      R"({"k\u0069nd":"d\u0065lta","task":"t\"1","body":{"text":"a\nb\u00e9\ud83d\ude00c"}})",
      R"({"body":{"te\u0078t":"\\","closes":"\/"}})",
      // Numbers the two readers must classify alike.
      R"({"seq":-0})",
      R"({"seq":0})",
      R"({"seq":1e2})",
      R"({"seq":-9223372036854775808})",
      R"({"seq":-9223372036854775809})",
      R"({"seq":18446744073709551615})",
      R"({"seq":18446744073709551616})",
      R"({"seq":1e-400,"kind":"x"})",
      // Where the parser's quick conversion overflows and the exact one does not.
      R"({"seq":0e988,"kind":"x"})",
      R"([-0.0e999,17976931348623158e292,-1.7976931348623157e308])",
      // Exponents beyond 32 bits, which the fast reader leaves to the tree.
      R"({"seq":7,"kind":"delta","body":{"text":"t","n":0e2147483648}})",
      R"({"task":"t","x":-1e-99999999999,"seq":2})",
      R"({"body":{"failed":false},"seq":12})",
  };
  for (const char* text : frames) {
    SCOPED_TRACE(text);
    const auto read = read_frame_fields(text);
    ASSERT_TRUE(read.has_value());
    const auto expected = frame_fields_from_tree(*parse_json_text(text));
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
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const std::string deep_enough = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_frame_fields(deep_enough).has_value());
  const std::string refused[] = {
      "",
      "{",
      R"({"kind":"delta"} x)",
      "\xEF\xBB\xBF{}",
      "{\"text\":\"\xFF\"}",
      R"({"text":"\ud800"})",
      R"({"a":1,})",
      "// c\n{}",
      too_deep,
      // Invalid UTF-8: overlong, a UTF-16 surrogate, beyond U+10FFFF, cut short.
      "{\"text\":\"\xC0\xAF\"}",
      "{\"text\":\"\xED\xA0\x80\"}",
      "{\"text\":\"\xF4\x90\x80\x80\"}",
      "{\"text\":\"\xE2\x82\"}",
      // Lone or misordered surrogate escapes, raw control characters, numbers beyond a double.
      R"({"text":"\udc00"})",
      R"({"text":"\ud800\u0041"})",
      "{\"text\":\"a\x01\"}",
      R"({"seq":1e400})",
      R"([-1E+309])",
      R"([17976931348623159e292])",
      "[1e99999999999]",
      R"({"seq":01})",
      R"({"seq":1.})",
      R"({"seq":-})",
      std::string("{\"a\":1}\0", 8),
      R"({"a" 1})",
      R"({'a':1})",
      "{\"a\":tru}",
      " ",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_frame_fields(text).has_value());
    EXPECT_FALSE(parse_json_text(text).has_value());
  }
}

}  // namespace
}  // namespace ostrel
