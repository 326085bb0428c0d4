#include "agent/stream_frames.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ApplyFrame, MovesTheResumePointByTheRules) {
  struct Case {
    const char* name;
    std::vector<const char*> frames;
    std::optional<std::int64_t> resume_point;
  };
  const Case cases[] = {
      {"hello sets it", {R"({"kind":"hello","seq":41})"}, 41},
      {"hello without seq leaves it absent", {R"({"kind":"hello"})"}, std::nullopt},
      {"later hello keeps it", {R"({"kind":"hello","seq":41})", R"({"kind":"hello","seq":99})"}, 41},
      {"event replaces it", {R"({"kind":"hello","seq":41})", R"({"kind":"delta","seq":57})"}, 57},
      {"smaller positive replaces it", {R"({"kind":"delta","seq":57})", R"({"kind":"delta","seq":3})"}, 3},
      {"zero and negative do not", {R"({"kind":"delta","seq":5})", R"({"seq":0})", R"({"seq":-4})"}, 5},
      {"actor.changed counts", {R"({"kind":"actor.changed","seq":8,"body":null})"}, 8},
      {"non-integer seq ignored", {R"({"kind":"delta","seq":5})", R"({"seq":6.5})", R"({"seq":"7"})"}, 5},
      {"too large for int64 ignored", {R"({"kind":"delta","seq":5})", R"({"seq":9223372036854775808})"}, 5},
      {"hello after an event keeps it", {R"({"kind":"delta","seq":5})", R"({"kind":"hello","seq":1})"}, 5},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> resume;
    for (const char* text : c.frames) apply_frame(*parse_json_text(text), resume);
    EXPECT_EQ(resume, c.resume_point) << c.name;
  }
}

TEST(ApplyFrame, ClassifiesFrames) {
  std::optional<std::int64_t> resume;
  EXPECT_EQ(apply_frame(*parse_json_text(R"({"kind":"hello"})"), resume), FrameAction::Hello);
  EXPECT_EQ(apply_frame(*parse_json_text(R"({"kind":"actor.changed","body":5})"), resume),
            FrameAction::ActorChanged);
  EXPECT_EQ(apply_frame(*parse_json_text(R"({"task":"t"})"), resume), FrameAction::Forward);
  EXPECT_EQ(apply_frame(*parse_json_text(R"({"kind":"Hello"})"), resume), FrameAction::Forward);
  EXPECT_EQ(apply_frame(*parse_json_text("42"), resume), FrameAction::Forward);
}

TEST(MessageText, ReadsEveryKindOfMessage) {
  using Type = StreamMessage::Type;
  EXPECT_EQ(message_text({Type::Text, "{}"}), "{}");
  EXPECT_EQ(message_text({Type::Binary, "{\"a\":1}"}), "{\"a\":1}");
  EXPECT_EQ(message_text({Type::Ping, "\xff"}), "");
  EXPECT_EQ(message_text({Type::Pong, "p"}), "p");
  EXPECT_EQ(message_text({Type::Close, "{\"kind\":\"x\"}", 1000}), "{\"kind\":\"x\"}");
  EXPECT_EQ(message_text({Type::Ended, ""}), std::nullopt);
}

}  // namespace
}  // namespace ostrel
