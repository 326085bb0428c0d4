#include "agent/modes/check_report.hpp"

#include "sdk/text/json_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel {
namespace {

const std::vector<CheckResult> walk = {
    {"settings", CheckStatus::Ok, "address http://sb (from OSTREL_URL)", ""},
    {"tls", CheckStatus::Warning, "a plain \"http://\" address", "use https://"},
    {"sign-in", CheckStatus::Failed, "could not sign in", "get a new token"},
    {"agents", CheckStatus::Skipped, "needs sign-in", ""},
};

TEST(CheckReport, LinesForAPersonWithoutStyle) {
  EXPECT_EQ(check_lines(walk, false),
            "ok      settings   address http://sb (from OSTREL_URL)\n"
            "warning tls        a plain \"http://\" address\n"
            "  what to do: use https://\n"
            "failed  sign-in    could not sign in\n"
            "  what to do: get a new token\n"
            "skipped agents     needs sign-in\n"
            "1 warning, 1 failure\n");
}

TEST(CheckReport, TheClosingLineCountsWhatNeedsALook) {
  const auto of = [](std::vector<CheckStatus> statuses) {
    std::vector<CheckResult> results;
    for (const auto status : statuses) results.push_back({"step", status, "", ""});
    return check_summary(results);
  };
  EXPECT_EQ(of({CheckStatus::Ok, CheckStatus::Ok}), "no warnings, no failures\n");
  EXPECT_EQ(of({CheckStatus::Warning, CheckStatus::Ok, CheckStatus::Warning}),
            "2 warnings, no failures\n");
  EXPECT_EQ(of({CheckStatus::Failed, CheckStatus::Failed, CheckStatus::Skipped}),
            "no warnings, 2 failures\n");
}

TEST(CheckReport, StyledLinesColourEachMarkAndResetIt) {
  const std::string lines = check_lines(walk, true);
  EXPECT_NE(lines.find("\x1b[32m\u2713 ok"), std::string::npos);
  EXPECT_NE(lines.find("\x1b[31m\u2717 failed"), std::string::npos);
  EXPECT_EQ(lines.find("what to do"), std::string::npos);
  // Every colour is reset before the text that follows it.
  std::size_t colours = 0, resets = 0;
  for (auto at = lines.find("\x1b["); at != std::string::npos; at = lines.find("\x1b[", at + 1)) {
    ++(lines.compare(at, 4, "\x1b[0m") == 0 ? resets : colours);
  }
  EXPECT_EQ(colours, walk.size());
  EXPECT_EQ(resets, walk.size());
}

TEST(CheckReport, JsonIsOneLineWithAdviceOnlyWhereThereIsSomethingToDo) {
  const std::string text = check_json(walk, "0.2.4");
  ASSERT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_TRUE(text.starts_with(
      R"({"ok":false,"version":"0.2.4","checks":[{"name":"settings","status":"ok",)"))
      << text;
  const auto report = parse_json_text(text);
  ASSERT_TRUE(report);
  const Json& checks = (*report)["checks"];
  ASSERT_EQ(checks.size(), walk.size());
  for (std::size_t i = 0; i < walk.size(); ++i) {
    EXPECT_EQ(checks[i]["name"], walk[i].name);
    EXPECT_EQ(checks[i]["status"], status_word(walk[i].status));
    EXPECT_EQ(checks[i]["detail"], walk[i].detail);
    EXPECT_EQ(checks[i].contains("advice"), !walk[i].advice.empty());
  }
  const std::vector<CheckResult> warnings_only(walk.begin(), walk.begin() + 2);
  EXPECT_EQ((*parse_json_text(check_json(warnings_only, "0.2.4")))["ok"], true);
}

TEST(CheckReport, AStepIsSkippedWhenAStepItNeedsFailedOrWasSkipped) {
  const auto steps = check_steps();
  const auto step = [&](std::string_view name) {
    return *std::ranges::find_if(steps, [&](const CheckStep& s) { return s.name == name; });
  };
  const struct {
    std::vector<CheckResult> done;
    std::string_view step;
    std::optional<std::string> skipped;
  } cases[] = {
      {{}, "settings", std::nullopt},
      {{{"settings", CheckStatus::Warning}}, "proxy", std::nullopt},
      {{{"settings", CheckStatus::Failed}}, "proxy", "needs settings"},
      {{{"agents", CheckStatus::Skipped}}, "runners", "needs agents"},
      // The stream needs a person signed in, not the directory.
      {{{"sign-in", CheckStatus::Ok}, {"agents", CheckStatus::Failed}}, "stream", std::nullopt},
      {{{"sign-in", CheckStatus::Failed}}, "stream", "needs sign-in"},
  };
  for (const auto& c : cases) {
    const auto skipped = skipped_for(step(c.step), c.done);
    EXPECT_EQ(skipped ? std::optional(skipped->detail) : std::nullopt, c.skipped) << c.step;
    if (skipped) {
      EXPECT_EQ(skipped->status, CheckStatus::Skipped);
    }
  }
  EXPECT_EQ(check_exit_status(std::vector<CheckResult>(walk.begin(), walk.begin() + 2)), 0);
  EXPECT_EQ(check_exit_status(walk), 1);
}

}  // namespace
}  // namespace ostrel
