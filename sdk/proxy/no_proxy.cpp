/*
 * Decides whether a target bypasses the proxy by trying the list's entries until one matches.
 * Loopback targets are settled before the list is looked at. An entry is trimmed, split into host
 * and optional port, then compared as an address or range if it parses as one and as a name
 * otherwise. The pieces are views into the caller's list, so nothing may keep them after the call.
 */
#include "sdk/proxy/no_proxy.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace ip = boost::asio::ip;

// Without a port the entry applies to every port of its host.
struct Entry {
  std::string_view host;
  std::optional<std::string_view> port{};
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool same_text(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // hold.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// "[v6]:port", "[v6]", "host:port"; anything else with colons is a bare IPv6 address or range.
Entry split_port(std::string_view entry) {
  if (entry.starts_with('[')) {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return {entry, std::nullopt};
    const auto rest = entry.substr(close + 1);
    if (rest.starts_with(':')) return {entry.substr(1, close - 1), rest.substr(1)};
    return {entry.substr(1, close - 1), std::nullopt};
  }
  const auto colon = entry.find(':');
  // Exactly one colon means a port follows: "example.com:8080" is split, while "fd00::1" has two
  // colons and stays whole.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return {entry.substr(0, colon), entry.substr(colon + 1)};
  }
  return {entry, std::nullopt};
}

std::optional<ip::address> address_of(std::string_view text) {
  boost::system::error_code error;
  const auto address = ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

std::vector<unsigned char> bytes_of(const ip::address& address) {
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return {bytes.begin(), bytes.end()};
  }
  const auto bytes = address.to_v6().to_bytes();
  return {bytes.begin(), bytes.end()};
}

bool same_prefix(const ip::address& a, const ip::address& b, unsigned bits) {
  const auto x = bytes_of(a);
  const auto y = bytes_of(b);
  for (std::size_t i = 0; bits > 0; ++i, bits = bits > 8 ? bits - 8 : 0) {
    const unsigned take = std::min(bits, 8u);
    const auto mask = static_cast<unsigned char>(0xFF << (8 - take));
    if ((x[i] & mask) != (y[i] & mask)) return false;
  }
  return true;
}

// An address or CIDR range entry; nothing when the entry is not one (then it is a name).
std::optional<bool> matches_address(std::string_view host, const ServerUrl& target) {
  const auto slash = host.find('/');
  const auto network = address_of(host.substr(0, slash));
  if (!network) return std::nullopt;
  // False, not nullopt: the entry is known to be an address, so matches must not go on to compare
  // it as a name.
  if (target.host_is_name) return false;
  const auto address = address_of(target.host);
  // Addresses of different families never match, and same_prefix would read past the shorter one.
  if (!address || address->is_v4() != network->is_v4()) return false;
  const unsigned width = network->is_v4() ? 32 : 128;
  unsigned bits = width;
  if (slash != std::string_view::npos) {
    const auto digits = host.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // The whole rest must be a number within the family's width. "/8x", "/" and, for IPv4, "/33"
    // make the entry match nothing.
    if (error != std::errc{} || end != digits.data() + digits.size() || bits > width) return false;
  }
  return same_prefix(*address, *network, bits);
}

bool matches_name(std::string_view name, std::string_view host) {
  if (name.starts_with("*.")) name.remove_prefix(2);
  while (name.starts_with('.')) name.remove_prefix(1);
  if (name.ends_with('.')) name.remove_suffix(1);
  if (host.ends_with('.')) host.remove_suffix(1);
  // An entry such as "*." or "." has nothing left by now; without this check it would match as a
  // suffix of other names.
  if (name.empty()) return false;
  if (same_text(name, host)) return true;
  // The character before the suffix must be a dot, so "example.com" covers "api.example.com" but
  // not "badexample.com".
  return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
         same_text(name, host.substr(host.size() - name.size()));
}

bool matches(const Entry& entry, const ServerUrl& target) {
  if (entry.port && *entry.port != target.port) return false;
  if (const auto by_address = matches_address(entry.host, target)) return *by_address;
  return target.host_is_name && matches_name(entry.host, target.host);
}

bool is_loopback(const ServerUrl& target) {
  if (target.host_is_name) return same_text(target.host, "localhost");
  const auto address = address_of(target.host);
  return address && address->is_loopback();
}

}  // namespace

bool goes_direct(const ServerUrl& target, std::string_view no_proxy) {
  if (is_loopback(target)) return true;
  for (const auto part : no_proxy | std::views::split(',')) {
    const auto entry = trimmed(std::string_view(part.begin(), part.end()));
    if (entry == "*") return true;
    // Empty parts, as from a doubled comma, are skipped.
    if (!entry.empty() && matches(split_port(entry), target)) return true;
  }
  return false;
}

}  // namespace ostrel
