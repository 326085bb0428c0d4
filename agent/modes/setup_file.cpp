/*
 * Makes the two texts that setup produces, the settings file and the editor entry, without
 * touching the disk. The caller reads the old file, passes its text in, and writes the result only
 * when there is one.
 */
#include "agent/modes/setup_file.hpp"

#include "sdk/text/json_text.hpp"
#include "sdk/text/utf8.hpp"

namespace ostrel {

std::expected<std::string, std::string> merged_settings(const std::optional<std::string>& existing,
                                                        const std::string& url,
                                                        const std::string& token) {
  Json file = Json::object();
  if (existing) {
    // Tested before parsing, so that the person learns the real cause and not just that the JSON
    // is wrong.
    if (existing->starts_with("\xEF\xBB\xBF")) {
      return std::unexpected(std::string(
          "it starts with a byte-order mark (as Notepad may save it), so ostrel-acp ignores it "
          "as a whole: save it as UTF-8 without a byte-order mark, then run --setup again"));
    }
    auto parsed = is_valid_utf8(*existing) ? parse_json_text(*existing) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
      return std::unexpected(std::string("it is not a JSON object"));
    }
    file = std::move(*parsed);
  }
  // Written as JSON text, which holds UTF-8 only.
  if (!is_valid_utf8(url) || !is_valid_utf8(token)) {
    return std::unexpected(std::string("the address or the token is not valid UTF-8 text"));
  }
  // Assigning by key replaces a member or adds it, and leaves the others in `file` alone. The text
  // is then written anew, so the old file's own spacing is not kept.
  file["url"] = url;
  file["person_token"] = token;
  return file.dump(2) + "\n";
}

std::string editor_entry(std::string_view program, std::optional<std::string_view> settings) {
  // By hand, to keep the members in the order editors document them.
  std::string out =
      "{\n  \"agent_servers\": {\n    \"Ostrel\": {\n      \"type\": \"custom\",\n"
      "      \"command\": ";
  append_json_string(out, program);
  out += ",\n      \"args\": [],\n      \"env\": {";
  // Without `settings` the entry ends in "env": {}; with it, in "env": { "OSTREL_CONFIG":
  // "/x/s.json" }.
  if (settings) {
    out += " \"OSTREL_CONFIG\": ";
    append_json_string(out, *settings);
    out += " ";
  }
  out += "}\n    }\n  }\n}\n";
  return out;
}

}  // namespace ostrel
