#include "sdk/text/redact_token.hpp"

#include <cctype>

namespace ostrel {

namespace {

bool is_word_character(unsigned char c) { return std::isalnum(c) != 0 || c == '_' || c >= 0x80; }

}  // namespace

std::string redact_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  // An occurrence inside a longer word is not the token in use: a short token would otherwise
  // blot out letters of the program's own words.
  for (auto at = text.find(token); at != std::string::npos;) {
    const std::size_t end = at + token.size();
    const bool alone =
        (at == 0 || !is_word_character(static_cast<unsigned char>(text[at - 1])) ||
         !is_word_character(static_cast<unsigned char>(token.front()))) &&
        (end == text.size() || !is_word_character(static_cast<unsigned char>(text[end])) ||
         !is_word_character(static_cast<unsigned char>(token.back())));
    if (!alone) {
      at = text.find(token, at + 1);
      continue;
    }
    text.replace(at, token.size(), token_placeholder);
    at = text.find(token, at + token_placeholder.size());
  }
  return text;
}

}  // namespace ostrel
