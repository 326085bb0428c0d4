// Arguments and environment on Windows: UTF-16 from the system, UTF-8 for the program.
#include "platform/process_text.hpp"
#include "platform/wide_text_windows.hpp"

#include <windows.h>

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

// A surrogate without its partner is written as the three bytes its value would take, such as D800
// as ED A0 80. UTF-8 forbids that form, so a later check of the text still refuses it, which a
// replacement character would pass.
TEST(WideText, UnpairedSurrogatesStayRecognisablyInvalid) {
  struct Case {
    std::wstring wide;
    bool valid;
    std::string utf8;
  };
  const Case cases[] = {
      {L"plain", true, "plain"},
      {L"caf\u00e9 \u2603 \U0001F600", true, "caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80"},
      {std::wstring(L"a") + wchar_t(0xD800) + L"b", false,
       "a\xED\xA0\x80"
       "b"},
      {std::wstring(1, wchar_t(0xDC00)), false, "\xED\xB0\x80"},
      {std::wstring(1, wchar_t(0xD83D)), false, "\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf16(c.wide), c.valid);
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8);
  }
  EXPECT_EQ(utf8_to_wide("caf\xC3\xA9"), L"caf\u00e9");
  // The other direction has no such form: invalid bytes give no text at all.
  EXPECT_EQ(utf8_to_wide("x\xFF"), std::nullopt);
}

TEST(Environment, ValuesAreUtf8AndInvalidUtf16CountsAsUnset) {
  struct Case {
    const wchar_t* name;
    std::optional<std::wstring> value;  // nothing: unset
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {L"OSTREL_T_PLAIN", L"https://sb.example", "https://sb.example"},
      {L"OSTREL_T_WIDE", L"\u00e9t\u00e9 \U0001F600", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {L"OSTREL_T_LONG", std::wstring(5000, L'x'), std::string(5000, 'x')},
      {L"OSTREL_T_LONE", std::wstring(L"tok") + wchar_t(0xDC01), std::nullopt},
      {L"OSTREL_T_UNSET", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A null value deletes the variable, so the unset case holds whatever the environment had
    // before.
    SetEnvironmentVariableW(c.name, c.value ? c.value->c_str() : nullptr);
    // Nothing comes back for an unset variable and for one with a lone surrogate alike, so the
    // caller cannot tell them apart.
    EXPECT_EQ(environment_variable(wide_to_utf8(c.name)), c.read) << wide_to_utf8(c.name);
  }
}

}  // namespace
}  // namespace ostrel::platform
