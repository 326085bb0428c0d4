/*
 * Tests the text and updates built during a turn. Prompt blocks become one string, streamed deltas
 * are reconciled with the closing text, the bodies of steps become session updates, and a note is
 * made when an agent's runner is away. Most tests are tables that feed JSON literals through one
 * function. The last one covers the encoding of a single URL path segment.
 */
#include "agent/turn/prompt_text.hpp"
#include "agent/turn/task_events.hpp"
#include "agent/turn/waiting_note.hpp"
#include "sdk/text/path_segment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel {
namespace {

// The result is taken without a check, so the literals passed in must be valid JSON.
Json json(const char* text) { return *parse_json_text(text); }

TEST(PromptText, JoinsTheBlocksItKnows) {
  struct Case {
    const char* prompt;
    std::string text;
  };
  // Known blocks are joined by a blank line. A skipped block, such as the image, leaves no gap,
  // but a text block without text still counts as an empty one: "a" and nothing give "a\n\n". Type
  // names are case-sensitive, and a prompt that is not an array gives no text.
  const Case cases[] = {
      {"[]", ""},
      {"null", ""},
      {R"("hello")", ""},
      {R"({"type":"text","text":"a"})", ""},
      {R"([{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}])", "a\n\nb"},
      {R"([{"type":"text","text":"a"},{"type":"text"}])", "a\n\n"},
      {R"([{"type":"resource"}])", "[attached]\n(not text)"},
      {R"([{"type":"resource","resource":{"uri":"file:///x","blob":"AA=="}}])", "[file:///x]\n(not text)"},
      {R"([{"type":"resource","resource":{"uri":"u","text":"body"}}])", "[u]\nbody"},
      {R"([{"type":"resource_link"},{"type":"resource_link","uri":"file:///y"}])", "[]\n\n[file:///y]"},
      {R"([{"type":"Text","text":"a"},5,{"text":"b"}])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prompt_text(json(c.prompt)), c.text) << c.prompt;
}

TEST(ClosingChunk, ReconcilesTheStreamWithTheClosingText) {
  struct Case {
    std::vector<const char*> deltas;
    const char* final_text;
    std::optional<std::string> chunk;
  };
  // If the closing text starts with what was streamed, only the rest is sent: after "Hel", "Hello
  // world" leaves "lo world". If it does not, the whole text follows after a blank line, as what
  // was streamed cannot be taken back. With nothing streamed there is no blank line, and with
  // nothing left there is no chunk.
  const Case cases[] = {
      {{"Hel", "lo"}, "Hello", std::nullopt},
      {{"Hel"}, "Hello world", "lo world"},
      {{"Hi"}, "Hello", "\n\nHello"},
      {{}, "Done", "Done"},
      {{"", ""}, "Done", "Done"},
      {{}, "", std::nullopt},
      {{"Hello there"}, "Hello", "\n\nHello"},  // closing text shorter than the stream
      // Same length, one byte apart, at the start, in the middle, at the end.
      {{"abc", "def"}, "xbcdef!", "\n\nxbcdef!"},
      {{"abc", "def"}, "abcxef!", "\n\nabcxef!"},
      {{"abc", "def"}, "abcdex!", "\n\nabcdex!"},
      {{"abc", "def"}, "abcdef!", "!"},
  };
  for (const auto& c : cases) {
    StreamedText streamed;
    for (const char* delta : c.deltas) streamed.append(delta);
    EXPECT_EQ(closing_chunk(streamed, c.final_text), c.chunk) << c.final_text;
  }
}

TEST(StreamedText, KnowsWhatStartsWithIt) {
  // Pieces split anywhere give the same answer as the whole: a long text through many deltas.
  std::string answer;
  for (int i = 0; i < 5000; ++i) answer += "piece " + std::to_string(i) + "\n";
  StreamedText streamed;
  // The first lines are 8 bytes long and the cuts 7, so the pieces do not line up with the lines.
  for (std::size_t at = 0; at < answer.size(); at += 7) streamed.append(answer.substr(at, 7));
  EXPECT_EQ(streamed.size(), answer.size());
  EXPECT_TRUE(streamed.is_prefix_of(answer));
  EXPECT_TRUE(streamed.is_prefix_of(answer + " and more"));
  std::string changed = answer;
  // Flipping one bit keeps the length, so only a comparison of the content can notice it.
  changed[answer.size() / 2] ^= 1;
  EXPECT_FALSE(streamed.is_prefix_of(changed));
  // A text one byte shorter than the stream cannot start with it.
  EXPECT_FALSE(streamed.is_prefix_of(answer.substr(0, answer.size() - 1)));
}

TEST(StepUpdate, CopiesMembersAndLeavesOutNulls) {
  struct Case {
    const char* body;
    std::optional<const char*> update;
  };
  // "type" becomes "sessionUpdate" and "id" becomes "toolCallId"; members not known for the type,
  // such as "extra", are dropped. Only a null directly in the body is left out: the one inside
  // "entries" is copied. A type that is unknown or not a string gives no update.
  const Case cases[] = {
      {R"({"type":"plan","entries":[{"content":"a","priority":null}]})",
       R"({"entries":[{"content":"a","priority":null}],"sessionUpdate":"plan"})"},
      {R"({"type":"plan"})", R"({"sessionUpdate":"plan"})"},
      {R"({"type":"tool_call","id":"c1","title":"T","kind":"read","status":"pending","extra":1})",
       R"({"kind":"read","sessionUpdate":"tool_call","status":"pending","title":"T","toolCallId":"c1"})"},
      {R"({"type":"tool_call","id":null,"kind":{"x":[1]}})", R"({"kind":{"x":[1]},"sessionUpdate":"tool_call"})"},
      {R"({"type":"tool_call_update","id":"c1","status":"completed","title":"ignored"})",
       R"({"sessionUpdate":"tool_call_update","status":"completed","toolCallId":"c1"})"},
      {R"({"type":"thought"})", std::nullopt},
      {R"({"type":7})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto update = step_update(json(c.body));
    if (c.update) {
      ASSERT_TRUE(update) << c.body;
      // Compared as parsed values, so the order of keys in the literals does not matter.
      EXPECT_EQ(*update, json(*c.update)) << c.body;
    } else {
      EXPECT_FALSE(update) << c.body;
    }
  }
}

TEST(WaitingNote, OnlyForARunnerThatIsAway) {
  const DirectoryEntry pixel{"a-p", "pixel", "Pixel", "r-1", true};
  struct Case {
    const char* runners;
    std::optional<std::string> note;
  };
  // A note needs a runner with the agent's runner id, r-1, whose "here" is the boolean false; when
  // "here" is missing or the string "false", there is none. Without "last_seen_at" the runner
  // counts as never connected.
  const Case cases[] = {
      {R"({"runners":[{"id":"r-1","name":"attic","here":false,"last_seen_at":"2026-12-01T09:30:00Z"}]})",
       "Waiting for @pixel's runner `attic`, last connected at 2026-12-01T09:30:00Z. Your message is kept, and "
       "answered when the runner returns."},
      {R"({"runners":[{"id":"r-1","here":false}]})",
       "Waiting for @pixel's runner ``, which has never connected. Your message is kept, and answered when the "
       "runner returns."},
      {R"({"runners":[{"id":"r-1","name":"a","here":true}]})", std::nullopt},
      {R"({"runners":[{"id":"r-1","name":"a"}]})", std::nullopt},
      {R"({"runners":[{"id":"r-1","name":"a","here":"false"}]})", std::nullopt},
      {R"({"runners":[{"id":"r-2","name":"a","here":false}]})", std::nullopt},
      {R"({"runners":[]})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(waiting_note(pixel, read_runners(json(c.runners))), c.note) << c.runners;
  // An agent without a runner matches a runner without a string id.
  const DirectoryEntry loose{"a-l", "loose", "Loose", std::nullopt, true};
  EXPECT_TRUE(waiting_note(loose, read_runners(json(R"({"runners":[{"id":1,"name":"n","here":false}]})"))));
}

TEST(PathSegment, EncodesAllButUnreservedCharacters) {
  EXPECT_EQ(path_segment("task-1._~AZaz09"), "task-1._~AZaz09");
  EXPECT_EQ(path_segment("../x/y?z#w"), "..%2Fx%2Fy%3Fz%23w");
  // Encoding goes byte by byte with upper-case hex digits, so the two bytes of an accented letter
  // give %C3%A9, and a percent sign itself becomes %25.
  EXPECT_EQ(path_segment("a b%\xc3\xa9"), "a%20b%25%C3%A9");
  // One or two dots alone would be read as a step within the path, so here even the dots are
  // encoded; three dots are an ordinary name.
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("."), "%2E");
  EXPECT_EQ(path_segment("..."), "...");
}

}  // namespace
}  // namespace ostrel
