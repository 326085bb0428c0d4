// A failure as a value: its own text, the causes beneath it, and whether a refused token lies
// at the bottom (the editor then gets advice on getting a new one) or a setting is missing (an
// editor that can run the sign-in offers it for either).
#pragma once

#include <string>
#include <vector>

namespace ostrel {

struct SwitchboardError;

class Failure {
 public:
  explicit Failure(std::string text, bool refused_token = false);
  static Failure from(const SwitchboardError& error);
  // No address or no token anywhere the settings are looked for.
  static Failure missing_setting(std::string text);

  // The failure as the cause of a new one described by `context`.
  Failure with_context(std::string context) &&;

  const std::string& text() const { return text_; }
  const std::vector<std::string>& causes() const { return causes_; }
  bool is_refused_token() const { return refused_token_; }
  bool is_missing_setting() const { return missing_setting_; }

  // The text followed by ": " and each cause in order.
  std::string message() const;

 private:
  std::string text_;
  std::vector<std::string> causes_;
  bool refused_token_;
  bool missing_setting_ = false;
};

// The error message the editor sees for a failed request: with `token_advice` after a refused
// token.
std::string error_message(const Failure& failure, const std::string& token_advice);

}  // namespace ostrel
