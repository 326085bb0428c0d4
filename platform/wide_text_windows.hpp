// UTF-8 and the UTF-16 of Windows' wide-character API. Invalid text is never patched with
// replacement characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> utf8_to_wide(std::string_view text);

// Whether every surrogate in `text` is part of a pair.
bool is_valid_utf16(std::wstring_view text);

// An unpaired surrogate becomes its three-byte form, which is not valid UTF-8: such text still
// reaches the caller and is refused there, as invalid UTF-8 bytes are on POSIX.
std::string wide_to_utf8(std::wstring_view text);

}  // namespace ostrel::platform
