#include "sdk/switchboard/stream_address.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StreamAddress, DerivesWsOrWssFromTheBaseAddress) {
  struct Case {
    std::string base;
    std::optional<std::int64_t> after;
    std::string address;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", std::nullopt, "ws://127.0.0.1:8080/v1/stream"},
      {"https://switchboard.example", std::nullopt, "wss://switchboard.example/v1/stream"},
      {"https://switchboard.example/api", 41, "wss://switchboard.example/api/v1/stream?after=41"},
      {"http://h", -3, "ws://h/v1/stream?after=-3"},
      {"http://h", 0, "ws://h/v1/stream?after=0"},
      // Only the first "http" is replaced, wherever it stands.
      {"http://http.example", std::nullopt, "ws://http.example/v1/stream"},
      {"ftp://host", std::nullopt, "ftp://host/v1/stream"},
      // Schemes ignore case.
      {"HTTP://host", std::nullopt, "ws://host/v1/stream"},
      {"HttpS://host", 5, "wss://host/v1/stream?after=5"},
      {"", std::nullopt, "/v1/stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_address(c.base, c.after), c.address) << c.base;
}

}  // namespace
}  // namespace ostrel
