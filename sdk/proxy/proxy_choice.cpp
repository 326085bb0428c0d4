#include "sdk/proxy/proxy_choice.hpp"

#include "sdk/proxy/no_proxy.hpp"

#include <array>
#include <span>

namespace ostrel {
namespace {

constexpr std::array<const char*, 6> tls_order = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                                  "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
constexpr std::array<const char*, 4> plain_order = {"http_proxy", "HTTP_PROXY", "all_proxy",
                                                    "ALL_PROXY"};
constexpr std::array<const char*, 2> no_proxy_order = {"no_proxy", "NO_PROXY"};

std::optional<ProxySetting> first_set(std::span<const char* const> names,
                                      const Environment& environment) {
  for (const char* name : names) {
    auto value = environment(name);
    if (value && !value->empty()) return ProxySetting{name, std::move(*value)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProxySetting> choose_proxy(const ServerUrl& target, const Environment& environment) {
  const auto no_proxy = first_set(no_proxy_order, environment);
  if (goes_direct(target, no_proxy ? no_proxy->value : std::string())) return std::nullopt;
  return first_set(target.tls ? std::span<const char* const>(tls_order) : plain_order, environment);
}

}  // namespace ostrel
