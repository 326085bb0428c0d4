// The command line of a local server run as a process: `--name value` pairs. Every server takes
// --port, --port-file, --cert and --key; the rest are its own.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ostrel::tools {

// A whole decimal number that fits `Number`.
template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Calls `take` with each pair; false when a name has no value or `take` refused a pair.
bool for_each_pair(
    int argc, char** argv,
    const std::function<bool(std::string_view name, const std::string& value)>& take);

// The server's options (with the members port, cert_file and key_file) and its port file.
template <class Options>
struct ServerArguments {
  Options options;
  std::optional<std::filesystem::path> port_file;
};

// `own` takes the server's own names, and says whether it knew the name and could use the value.
// Nothing when a pair was refused.
template <class Options>
std::optional<ServerArguments<Options>> read_server_arguments(
    int argc, char** argv,
    const std::function<bool(Options&, std::string_view name, const std::string& value)>& own) {
  ServerArguments<Options> arguments;
  Options& options = arguments.options;
  const bool read = for_each_pair(argc, argv, [&](std::string_view name, const std::string& value) {
    if (name == "--port") {
      const auto port = parse_number<std::uint16_t>(value);
      if (port) options.port = *port;
      return port.has_value();
    }
    if (name == "--port-file") {
      arguments.port_file = value;
    } else if (name == "--cert") {
      options.cert_file = value;
    } else if (name == "--key") {
      options.key_file = value;
    } else {
      return own(options, name, value);
    }
    return true;
  });
  if (!read) return std::nullopt;
  return arguments;
}

}  // namespace ostrel::tools
