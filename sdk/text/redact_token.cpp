#include "sdk/text/redact_token.hpp"

namespace ostrel {

std::string redact_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  for (auto at = text.find(token); at != std::string::npos;
       at = text.find(token, at + token_placeholder.size())) {
    text.replace(at, token.size(), token_placeholder);
  }
  return text;
}

}  // namespace ostrel
