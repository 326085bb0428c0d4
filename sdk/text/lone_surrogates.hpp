// Lone surrogate escapes in a JSON text. JavaScript strings are UTF-16, so a text cut in the
// middle of a surrogate pair (an emoji cut short) holds half of it, and JSON.stringify writes
// that half as an escape such as "\ud83d". Such a text is not JSON that decodes to UTF-8, so
// the strict reader refuses it; editors written in JavaScript send it all the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// `text` with every \u escape of a surrogate that is not one half of a pair (a high surrogate
// followed at once by an escaped low one) replaced by \ufffd, the replacement character.
// Nothing when `text` holds no such escape: then it is to be read as it is. Only escapes inside
// strings are looked at; everything else is copied unchanged.
std::optional<std::string> lone_surrogates_replaced(std::string_view text);

}  // namespace ostrel
