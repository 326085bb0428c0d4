// The two forms of the `--check` report: lines for a person, one JSON object for a script.
#pragma once

#include "agent/modes/check_steps.hpp"

#include <span>
#include <string>
#include <string_view>

namespace ostrel {

// One line per step (mark, name, what it found) and, under a step with something to do, an
// indented line with the advice; then the closing line. `styled`: colours and symbols, for a
// terminal.
std::string check_lines(std::span<const CheckResult> results, bool styled);

// One step's lines, as check_lines writes them.
std::string check_line(const CheckResult& result, bool styled);
// The line shown, without its line feed, while `step` runs; the step's own line, written after
// a carriage return, covers it.
std::string waiting_line(std::string_view step, bool styled);
// "2 warnings, no failures", with its line feed.
std::string check_summary(std::span<const CheckResult> results);

// {"ok":BOOL,"version":"...","checks":[{"name","status","detail"[,"advice"]}, ...]} on one line,
// with its line feed; "advice" only where there is something to do.
std::string check_json(std::span<const CheckResult> results, std::string_view version);

std::string_view status_word(CheckStatus status);

}  // namespace ostrel
