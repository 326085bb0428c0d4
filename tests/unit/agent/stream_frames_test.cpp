/*
 * Checks the path from a raw stream message to something a turn can use: message to text, text to
 * decoded frame, frame to resume point, and the outline of an oversized message to a failed turn.
 * decode_frame also takes the token, and the expected texts show it replaced by [token]. The
 * decoded frame keeps its seq apart from its action, so a frame that is skipped can still move the
 * resume point. mark_too_large works on a frame that is already decoded and changes what is done
 * with it, but not its seq.
 */
#include "agent/stream/stream_frames.hpp"

#include "agent/turn/task_events.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MoveResumePoint, FollowsTheRules) {
  struct Case {
    const char* name;
    std::vector<const char*> frames;
    std::optional<std::int64_t> resume_point;
  };
  // A hello only fills an absent resume point, while other frames replace it with any positive
  // integer that fits, even a smaller one: 57 followed by 3 gives 3. The number in the overflow
  // row is 2^63, one more than an int64 can hold, so the 5 before it stays.
  const Case cases[] = {
      {"hello sets it", {R"({"kind":"hello","seq":41})"}, 41},
      {"hello without seq leaves it absent", {R"({"kind":"hello"})"}, std::nullopt},
      {"later hello keeps it",
       {R"({"kind":"hello","seq":41})", R"({"kind":"hello","seq":99})"},
       41},
      {"event replaces it", {R"({"kind":"hello","seq":41})", R"({"kind":"delta","seq":57})"}, 57},
      {"smaller positive replaces it",
       {R"({"kind":"delta","seq":57})", R"({"kind":"delta","seq":3})"},
       3},
      {"zero and negative do not",
       {R"({"kind":"delta","seq":5})", R"({"seq":0})", R"({"seq":-4})"},
       5},
      {"actor.changed counts", {R"({"kind":"actor.changed","seq":8,"body":null})"}, 8},
      {"non-integer seq ignored",
       {R"({"kind":"delta","seq":5})", R"({"seq":6.5})", R"({"seq":"7"})"},
       5},
      {"too large for int64 ignored",
       {R"({"kind":"delta","seq":5})", R"({"seq":9223372036854775808})"},
       5},
      {"hello after an event keeps it",
       {R"({"kind":"delta","seq":5})", R"({"kind":"hello","seq":1})"},
       5},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> resume;
    // The result is dereferenced unchecked, so each row's frames must be valid JSON; text that
    // does not parse gives no frame. The same resume variable runs through the whole row, which is
    // what makes the order of frames matter.
    for (const char* text : c.frames) move_resume_point(*decode_frame(text, "tok"), resume);
    EXPECT_EQ(resume, c.resume_point) << c.name;
  }
}

TEST(DecodeFrame, KeepsWhatTheTurnUses) {
  using Action = DecodedFrame::Action;
  using Kind = TaskEvent::Kind;
  struct Case {
    const char* frame;
    Action action;
    Kind kind = Kind::Other;
    std::string text = "";
  };
  // Kinds are matched by exact case, so "Hello" with a task is forwarded as Other instead of being
  // taken for a hello. A body text of the wrong type does not drop the event: the number 7 still
  // gives a Delta, with empty text.
  const Case cases[] = {
      {R"({"kind":"hello"})", Action::Hello},
      {R"({"kind":"actor.changed","body":5})", Action::ActorChanged},
      {R"({"kind":"actor.changed","task":"t"})", Action::ActorChanged},
      {R"({"task":"t"})", Action::Forward},
      {R"({"kind":"Hello","task":"t"})", Action::Forward},
      {R"({"kind":"delta","task":"t","body":{"text":"Hi"}})", Action::Forward, Kind::Delta, "Hi"},
      {R"({"kind":"delta","task":"t","body":{"text":7}})", Action::Forward, Kind::Delta, ""},
      {R"({"kind":"message","task":"t","body":{"closes":"t","text":"Done"}})", Action::Forward,
       Kind::Closing, "Done"},
      {R"({"kind":"step","task":"t","body":{"type":"plan"}})", Action::Forward, Kind::Step},
      // The switchboard repeating the person's token does not carry it to the editor.
      {R"({"kind":"delta","task":"t","body":{"text":"your tok is tok"}})", Action::Forward,
       Kind::Delta, "your [token] is [token]"},
      // Nothing a turn could follow: no task named, or no object at all.
      {R"({"kind":"delta","body":{"text":"Hi"}})", Action::Skip},
      {R"({"kind":"delta","task":5})", Action::Skip},
      {"42", Action::Skip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto decoded = decode_frame(c.frame, "tok");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->action, c.action);
    // The event is compared only for forwarded frames, and each of those rows names the task "t",
    // which the next check relies on.
    if (c.action != Action::Forward) continue;
    EXPECT_EQ(decoded->event.task, "t");
    EXPECT_EQ(decoded->event.kind, c.kind);
    EXPECT_EQ(decoded->event.text, c.text);
  }
  // Broken JSON gives no frame at all, unlike "42" above, which parses and is then skipped.
  EXPECT_FALSE(decode_frame("{not json", "tok"));
}

TEST(DecodeFrame, ReadsClosingMessagesAndSteps) {
  const auto closing = decode_frame(
      R"({"kind":"message","task":"t","body":{"closes":"t","failed":true,"text":"x"}})", "k");
  EXPECT_EQ(closing->event.closes, "t");
  EXPECT_TRUE(closing->event.failed);
  // Values of the wrong type count as missing: a number in closes names no task, and the string
  // "yes" does not mark a failure.
  const auto not_failed =
      decode_frame(R"({"kind":"message","task":"t","body":{"closes":3,"failed":"yes"}})", "k");
  EXPECT_EQ(not_failed->event.closes, std::nullopt);
  EXPECT_FALSE(not_failed->event.failed);
  // The token "k" also occurs in the field names kind and task. The step is still recognised, so
  // the replacement cannot have been made in the raw frame before its fields were read.
  const auto step = decode_frame(
      R"({"kind":"step","task":"t","body":{"type":"tool_call","id":"c","title":"read k"}})", "k");
  ASSERT_TRUE(step->event.update);
  EXPECT_EQ((*step->event.update)["title"], "read [token]");
  // The replacement reaches nested content: strings, array items and even object keys. The body's
  // type comes out as sessionUpdate, and the expected text has its keys in sorted order, with
  // "[token]" before "content", not in the order of the frame.
  const auto plan = decode_frame(R"({"kind":"step","task":"t","body":{"type":"plan",)"
                                 R"("entries":[{"content":"use k","k":["k"]}]}})",
                                 "k");
  ASSERT_TRUE(plan->event.update);
  EXPECT_EQ(compact_text(*plan->event.update),
            R"({"entries":[{"[token]":["[token]"],"content":"use [token]"}],)"
            R"("sessionUpdate":"plan"})");
  const auto unknown_step = decode_frame(R"({"kind":"step","task":"t","body":{"type":"x"}})", "k");
  EXPECT_FALSE(unknown_step->event.update);
  const auto entry = decode_frame(
      R"({"kind":"actor.changed","body":{"id":"a1","handle":"scribe","kind":"agent","name":"S"}})",
      "k");
  EXPECT_TRUE(entry->entry);
}

// The outline of a message too large to keep: its seq still counts; a task's frame fails that
// task's turn with its own text, whatever its kind; anything else is skipped.
TEST(MarkTooLarge, LeavesOnlyWhatTheOutlineCanTell) {
  using Action = DecodedFrame::Action;
  // The outline has kind, seq and task but no body, so whether this message would have closed the
  // task cannot be read from it.
  auto closing = decode_frame(R"({"kind":"message","seq":812,"task":"task-9"})", "tok");
  mark_too_large(*closing);
  EXPECT_EQ(closing->action, Action::Forward);
  EXPECT_EQ(closing->seq, 812);
  EXPECT_EQ(closing->event.kind, TaskEvent::Kind::TooLarge);
  EXPECT_EQ(closing->event.task, "task-9");
  std::optional<std::int64_t> resume = 41;
  move_resume_point(*closing, resume);
  EXPECT_EQ(resume, 812);

  std::string lines;
  StreamedText streamed;
  const auto outcome =
      handle_task_event(lines, "s1", "task-9", streamed, std::move(closing->event));
  EXPECT_EQ(outcome.kind, TaskEventOutcome::Kind::Failed);
  EXPECT_EQ(outcome.failure_text,
            "the answer is too large to relay (one event over 64 MiB); ask for a shorter one");
  EXPECT_EQ(lines, "");

  auto actor = decode_frame(R"({"kind":"actor.changed","seq":9})", "tok");
  mark_too_large(*actor);
  EXPECT_EQ(actor->action, Action::Skip);
  EXPECT_EQ(actor->seq, 9);
  auto hello = decode_frame(R"({"kind":"hello","seq":1})", "tok");
  mark_too_large(*hello);
  EXPECT_EQ(hello->action, Action::Hello);
  auto no_task = decode_frame(R"({"kind":"note","seq":3})", "tok");
  mark_too_large(*no_task);
  EXPECT_EQ(no_task->action, Action::Skip);
}

TEST(MessageText, ReadsEveryKindOfMessage) {
  using Type = StreamMessage::Type;
  EXPECT_EQ(message_text({Type::Text, "{}"}), "{}");
  EXPECT_EQ(message_text({Type::Binary, "{\"a\":1}"}), "{\"a\":1}");
  // The byte 0xff alone is not valid UTF-8. The result is an empty text, not an absent one; of the
  // types tried here, only Ended gives no text.
  EXPECT_EQ(message_text({Type::Ping, "\xff"}), "");
  EXPECT_EQ(message_text({Type::Pong, "p"}), "p");
  EXPECT_EQ(message_text({Type::Close, "{\"kind\":\"x\"}", 1000}), "{\"kind\":\"x\"}");
  EXPECT_EQ(message_text({Type::TooLarge, "{\"seq\":5}"}), "{\"seq\":5}");
  EXPECT_EQ(message_text({Type::Ended, ""}), std::nullopt);
}

}  // namespace
}  // namespace ostrel
