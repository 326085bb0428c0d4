/*
 * Tests the line-based JSON exchange with the editor in both directions, and the error text shown
 * to a person. For input, LineSplitter cuts chunks into lines, strip_line_end removes the line end
 * and queue_line parses one line onto a channel. For output, EditorLink hands finished lines to a
 * callback, which here collects them in a string. Expected output is compared as whole strings, so
 * key order, escapes and the closing line feed are part of what is checked.
 */
#include "agent/editor/editor_link.hpp"

#include "agent/failure.hpp"
#include "agent/message_loop.hpp"
#include "agent/turn/task_events.hpp"
#include "sdk/switchboard/switchboard_error.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

namespace ostrel {
namespace {

// nested(2) gives "[[]]". The cases below use it to pin the depth limit: 127 open arrays parse,
// 128 do not.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The message the reader queues for one raw line (the last one of the input: no line feed).
std::optional<Json> queued(const std::string& raw_line) {
  // The context is never run: the value must already be in the channel when queue_line returns, or
  // try_receive finds nothing.
  boost::asio::io_context io;
  auto [sender, receiver] = make_channel<Json>(io.get_executor());
  // True is expected for lines that do not parse as well, so a bad line shows only as an empty
  // channel.
  EXPECT_TRUE(queue_line(raw_line, sender));
  return receiver.try_receive();
}

TEST(QueueLine, AcceptsOneJsonTextOnly) {
  struct Case {
    std::string line;
    bool parses;
  };
  const Case cases[] = {
      {R"({"id":1,"method":"initialize"})", true},
      {" \t{\"a\":1} \r", true},  // white space (a lone CR too) around the value
      {"[1,2]", true},            // a batch parses; the loop drops it later
      {"", false},
      {"   ", false},
      {R"({"a":1}{"b":2})", false},  // two texts on one line
      {R"({"a":)", false},           // truncated
      {R"("\x")", false},            // invalid escape
      {nested(127), true},
      {nested(128), false},
      {"[\"[[[[\"]", true},       // brackets inside strings do not nest
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(queued(c.line).has_value(), c.parses) << c.line;
}

// JSON.stringify writes half of a surrogate pair as an escape: read as U+FFFD, not dropped.
TEST(QueueLine, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
  // The first escape is a high surrogate followed by the closing quote, so it has no partner; the
  // second is a full pair and must still become one four-byte character.
  const auto value = queued(R"({"text":"cut \ud83d","whole":"\ud83d\ude00"})");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["text"], "cut \xEF\xBF\xBD");
  EXPECT_EQ((*value)["whole"], "\xF0\x9F\x98\x80");
  // A line that fails for another reason as well still fails.
  EXPECT_FALSE(queued(R"({"text":"cut \ud83d",})"));
}

TEST(QueueLine, KeepsIntegerKinds) {
  auto value = queued("[-9223372036854775808,18446744073709551615,1.5,2]");
  ASSERT_TRUE(value);
  // is_number_integer holds for unsigned numbers too, so the second check is what shows that the
  // value was kept as signed.
  EXPECT_TRUE((*value)[0].is_number_integer() && !(*value)[0].is_number_unsigned());
  EXPECT_TRUE((*value)[1].is_number_unsigned());
  EXPECT_TRUE((*value)[2].is_number_float());
  EXPECT_EQ(compact_text(*value), "[-9223372036854775808,18446744073709551615,1.5,2]");
}

TEST(StripLineEnd, RemovesLineFeedThenCarriageReturn) {
  EXPECT_EQ(strip_line_end("a\r\n"), "a");
  EXPECT_EQ(strip_line_end("a\n"), "a");
  EXPECT_EQ(strip_line_end("a\r"), "a\r");  // no line feed: the CR stays
  EXPECT_EQ(strip_line_end("a\r\r\n"), "a\r");
}

TEST(LineSplitter, AssemblesLinesAcrossChunksAndKeepsTheLastOne) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const auto collect = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  // No line feed has come yet, so "ab" is held back. The next chunk completes "abc\n" and "de\n",
  // and "f" comes out only through finish, without a line feed.
  EXPECT_TRUE(splitter.feed("ab", collect));
  EXPECT_TRUE(splitter.feed("c\nde\nf", collect));
  EXPECT_TRUE(splitter.finish(collect));
  EXPECT_EQ(lines, (std::vector<std::string>{"abc\n", "de\n", "f"}));
}

TEST(Writer, WritesCompactLinesWithExactEscapesAndKeyOrder) {
  std::string out;
  EditorLink link([&out](std::string_view line) { out += line; });
  struct Case {
    Json value;
    std::string line;
  };
  // Keys are ordered by byte, so "Z" (0x5A) comes before "z" (0x7A). Control characters below
  // 0x20, quotes and backslashes are escaped; the slash, 0x7F and UTF-8 bytes pass unchanged.
  const Case cases[] = {
      {Json{{"b", 1}, {"a", {{"z", true}, {"Z", nullptr}}}, {"ab", "x"}},
       R"({"a":{"Z":null,"z":true},"ab":"x","b":1})"},
      {Json("q\"\\/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9"), R"("q\"\\/\b\f\n\r\t\u0001\u001f)"
                                                     "\x7f\xc3\xa9\""},
      {Json(0.1), "0.1"},
      {Json(-3), "-3"},
  };
  for (const auto& c : cases) {
    // The callback appends, so the text of the case before has to go first.
    out.clear();
    link.send_message(c.value);
    EXPECT_EQ(out, c.line + "\n");
  }
}

TEST(Writer, EnvelopesComeInByteOrder) {
  std::string out;
  EditorLink link([&out](std::string_view line) { out += line; });
  link.send_result(Json("x"), Json{{"stopReason", "end_turn"}});
  link.send_error(Json(-1.5), -32603, "line\nfeed");
  std::string update;
  append_session_update(update, "s-1", Json{{"sessionUpdate", "plan"}});
  link.send_lines(update);
  EXPECT_EQ(
      out,
      "{\"id\":\"x\",\"jsonrpc\":\"2.0\",\"result\":{\"stopReason\":\"end_turn\"}}\n"
      "{\"error\":{\"code\":-32603,\"message\":\"line\\nfeed\"},\"id\":-1.5,\"jsonrpc\":\"2.0\"}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s-1\","
      "\"update\":{\"sessionUpdate\":\"plan\"}}}\n");
}

TEST(ErrorMessage, JoinsCausesAndAdvisesOnARefusedToken) {
  const std::string advice = "Give ostrel-acp a new one and start it again.";
  EXPECT_EQ(error_message(Failure("no such session"), advice), "no such session");
  const auto refused =
      Failure::from(SwitchboardError{SwitchboardError::Kind::Refused, 0, "expired"})
          .with_context("could not sign in to the switchboard");
  EXPECT_EQ(error_message(refused, advice),
            "could not sign in to the switchboard: the switchboard refused the token: expired. " +
                advice);
  // Each with_context goes in front of what is there, so the one added last is read first. A
  // status error gives its code, a space and its own text, and no advice follows.
  const auto status = Failure::from(SwitchboardError{SwitchboardError::Kind::Status, 404, ""})
                          .with_context("outer")
                          .with_context("outermost");
  EXPECT_EQ(error_message(status, advice), "outermost: outer: 404 ");
}

}  // namespace
}  // namespace ostrel
