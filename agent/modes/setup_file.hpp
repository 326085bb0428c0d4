// What `--setup` writes and hands out, as text: the settings file with the new address and
// token, and the editor entry that starts this program with it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The settings file's new text: `existing` (absent when there is no file) with "url" and
// "person_token" replaced and every other member kept. An existing file that is not one JSON
// object is not replaced: the failure says so.
std::expected<std::string, std::string> merged_settings(const std::optional<std::string>& existing,
                                                        const std::string& url,
                                                        const std::string& token);

// The editor's agent_servers entry that starts `program`, with OSTREL_CONFIG set to `settings`
// when the file is one the program would not find by itself; both written as JSON strings (a
// Windows path's backslashes doubled).
std::string editor_entry(std::string_view program, std::optional<std::string_view> settings);

}  // namespace ostrel
