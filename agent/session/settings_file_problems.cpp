/*
 * Turns the text of a settings file into sentences a person can act on. Checks of the whole text
 * come first, and the first to fail is the only problem returned. Once the text has proved to be a
 * JSON object, its members are judged one by one and their problems add up. A name that is not
 * known is compared with the known ones to suggest a correction.
 */
#include "agent/session/settings_file_problems.hpp"

#include "sdk/text/json_text.hpp"
#include "sdk/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrel {
namespace {

// The message for an unknown member spells these names out too, so a new one has to be added in
// both places.
constexpr std::array<std::string_view, 3> known_members = {"url", "person_token", "agent"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the usual table is enough: row[j] is the cost of turning the part of `a` read so
  // far into the first j bytes of `b`. Swapped letters cost two, so "agnet" is 2 from "agent".
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known member a person probably meant: another case, a part of it ("token"), a longer
// name holding it ("switchboard_url"), or a slip of a letter or two.
std::string_view meant_member(std::string_view key) {
  const std::string folded = lower(key);
  for (std::string_view known : known_members) {
    if (folded == known || edit_distance(folded, known) <= 2) return known;
  }
  for (std::string_view known : known_members) {
    // Without the length test a key like "en" would be taken for person_token, which holds it.
    if (folded.size() >= 3 &&
        (known.find(folded) != std::string_view::npos || folded.find(known) != std::string::npos)) {
      return known;
    }
  }
  return {};
}

// nlohmann's message without its "[json.exception.parse_error.101] " prefix.
std::string parse_failure(const Json::exception& error) {
  std::string_view what = error.what();
  if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  return std::string(what);
}

}  // namespace

std::vector<std::string> settings_text_problems(std::string_view text) {
  if (!is_valid_utf8(text)) return {"it is not UTF-8 text"};
  // The mark is valid UTF-8 and nlohmann's parser skips it, so neither the check above nor the
  // parse below would report it.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return {"it starts with a byte-order mark (as Notepad saves); save it as UTF-8 without one"};
  }
  if (has_bytes_outside_json(text)) return {"it is not JSON: it holds a NUL byte"};
  Json file;
  try {
    file = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // A syntax error, or a number too large to hold (out_of_range).
    return {"it is not JSON: " + parse_failure(error)};
  }
  // The parse above succeeded, so a refusal here is put down to depth.
  if (!parse_json_text(text)) return {"it is not JSON: nested too deeply"};
  if (!file.is_object())
    return {std::string("it holds a JSON ") + file.type_name() + ", not an object"};

  std::vector<std::string> problems;
  for (const auto& [key, value] : file.items()) {
    const bool known = std::ranges::find(known_members, key) != known_members.end();
    if (!known) {
      const std::string_view meant = meant_member(key);
      problems.push_back("\"" + key + "\" is not a setting" +
                         (meant.empty()
                              ? std::string(" (the settings are url, person_token and agent)")
                              : "; did you mean \"" + std::string(meant) + "\"?"));
    } else if (!value.is_string()) {
      problems.push_back("\"" + key + "\" holds a " + value.type_name() +
                         ", not text in quotes, so it is not used");
    }
  }
  return problems;
}

}  // namespace ostrel
