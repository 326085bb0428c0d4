// Where a Linux or other POSIX system keeps its trusted certificates. Each distribution has its
// own place and OpenSSL knows only the one it was built for, so the well-known places are probed
// the way widely used TLS stacks probe them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

// The file system as seen from `root` ("/" for the running system): paths given to it are
// absolute paths of that system.
class StoreView {
 public:
  explicit StoreView(std::filesystem::path root) : root_(std::move(root)) {}

  // Where `path` lies in the real file system.
  std::filesystem::path locate(const std::string& path) const;
  // A PEM file holding at least one certificate.
  bool holds_certificate(const std::string& file) const;
  // A directory holding certificates under OpenSSL's hashed names (<8 hex digits>.<n>).
  bool holds_hashed_certificates(const std::string& directory) const;

 private:
  std::filesystem::path root_;
};

struct StoreSettings {
  std::optional<std::string> cert_file;  // SSL_CERT_FILE: replaces the probed bundle files
  std::optional<std::string> cert_dir;   // SSL_CERT_DIR (':'-separated): replaces the directories
  std::string default_file;              // OpenSSL's compiled-in default file
  std::string default_dir;               // and directory
};

struct StoreChoice {
  std::optional<std::string> bundle;     // loaded whole
  std::vector<std::string> directories;  // looked up by hash during verification
  bool operator==(const StoreChoice&) const = default;
};

// The first bundle that holds a certificate and every directory that holds hashed certificates.
// Nothing in both means the system offers no roots.
StoreChoice choose_system_store(const StoreView& view, const StoreSettings& settings);

}  // namespace ostrel::platform
