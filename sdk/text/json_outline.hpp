// What is left of a JSON text too large to keep: the top-level members of an object whose
// values are short scalars (numbers, booleans, null, strings of at most `kept_string` bytes),
// read from the text part by part in bounded memory, whatever the text's size. The event stream
// reads a message too large to relay this way, so that it still learns the message's sequence
// number and task and can go on after it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class JsonOutline {
 public:
  static constexpr std::size_t kept_string = 1024;      // longer strings and names are left out
  static constexpr std::size_t kept_total = 64 * 1024;  // members beyond this are left out

  JsonOutline();
  ~JsonOutline();
  JsonOutline(JsonOutline&&) noexcept;
  JsonOutline& operator=(JsonOutline&&) noexcept;

  // The next part of the text. Parts after a failure are ignored.
  void feed(std::string_view part);
  // After the last part: the kept members as one compact JSON object, or nothing when the whole
  // was not one JSON text (under parse_json_text's rules of syntax and depth) or not an object.
  std::optional<std::string> finish();
  // The members complete so far, as one compact JSON object (`{}` when none): for a text given
  // up on before its end.
  std::string so_far() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel
