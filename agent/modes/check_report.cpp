/*
 * Turns step results into text and does no I/O: step lines, a temporary waiting line, a closing
 * count, or one JSON object. The line functions share their column widths, which lets a finished
 * step's line cover its waiting line. The full report is put together from the same step and
 * summary functions that a live display calls one by one, so both read alike.
 */
#include "agent/modes/check_report.hpp"

#include "sdk/text/json_text.hpp"

namespace ostrel {
namespace {

struct Style {
  std::string_view symbol;
  std::string_view colour;  // an SGR sequence
};

Style style_of(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok:
      return {"\u2713", "\x1b[32m"};
    case CheckStatus::Warning:
      return {"!", "\x1b[33m"};
    case CheckStatus::Failed:
      return {"\u2717", "\x1b[31m"};
    case CheckStatus::Skipped:
      return {"-", "\x1b[2m"};
  }
  // A status outside the four cases shows a question mark and no colour.
  return {"?", ""};
}

constexpr std::string_view reset = "\x1b[0m";
constexpr std::size_t name_width = 11;  // "connection" and a space

// Counts bytes, so columns line up for ASCII text only. "ok" padded to 8 gets six spaces; text
// already at the width or over it comes back uncut, with no space after it.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string_view status_word(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok:
      return "ok";
    case CheckStatus::Warning:
      return "warning";
    case CheckStatus::Failed:
      return "failed";
    case CheckStatus::Skipped:
      return "skipped";
  }
  return "";
}

std::string check_line(const CheckResult& result, bool styled) {
  std::string out;
  {
    if (styled) {
      const Style style = style_of(result.status);
      out += style.colour;
      // The symbol is added outside `padded`, since the check mark is three bytes of UTF-8 but one
      // column.
      out += style.symbol;
      out += ' ';
      out += padded(status_word(result.status), 8);
      out += reset;
    } else {
      out += padded(status_word(result.status), 8);
    }
    out += padded(result.name, name_width);
    out += result.detail;
    out += '\n';
    if (!result.advice.empty()) {
      out += styled ? "  \u2192 " : "  what to do: ";
      out += result.advice;
      out += '\n';
    }
  }
  return out;
}

std::string waiting_line(std::string_view step, bool styled) {
  // Styled, this takes 2 + 8 + 11 + 1 = 22 columns, and the step's own line has 21 before its
  // detail. A detail of at least one character therefore covers the last mark.
  std::string out = styled ? "\x1b[2m\u2026 " + padded("waiting", 8) : padded("waiting", 8);
  out += padded(step, name_width);
  out += "\u2026";
  if (styled) out += reset;
  // Written over by the step's own line, which starts at least as wide.
  return out;
}

std::string check_summary(std::span<const CheckResult> results) {
  const auto count = [&](CheckStatus status) {
    return std::ranges::count(results, status, &CheckResult::status);
  };
  // Gives "no warnings" for 0, "1 warning" for 1 and "2 warnings" for 2. Skipped steps are not
  // counted by either call below.
  const auto said = [](std::ptrdiff_t n, std::string_view one, std::string_view many) {
    if (n == 0) return "no " + std::string(many);
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
  };
  return said(count(CheckStatus::Warning), "warning", "warnings") + ", " +
         said(count(CheckStatus::Failed), "failure", "failures") + "\n";
}

std::string check_lines(std::span<const CheckResult> results, bool styled) {
  std::string out;
  for (const CheckResult& result : results) out += check_line(result, styled);
  return out + check_summary(results);
}

std::string check_json(std::span<const CheckResult> results, std::string_view version) {
  using OrderedJson = nlohmann::ordered_json;
  // The members in the order people read them.
  OrderedJson checks = OrderedJson::array();
  for (const CheckResult& result : results) {
    OrderedJson check{
        {"name", result.name}, {"status", status_word(result.status)}, {"detail", result.detail}};
    // Added last so that it is written last: ordered_json keeps the order of insertion.
    if (!result.advice.empty()) check["advice"] = result.advice;
    checks.push_back(std::move(check));
  }
  // An indent of -1 keeps the report on one line, and `replace` puts a replacement character where
  // a detail holds invalid UTF-8, where the default handler would throw.
  const OrderedJson report{
      {"ok", check_exit_status(results) == 0}, {"version", version}, {"checks", std::move(checks)}};
  // Written as compact_text writes a tree.
  return report.dump(-1, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::replace) + "\n";
}

}  // namespace ostrel
