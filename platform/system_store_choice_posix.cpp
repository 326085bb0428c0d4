/*
 * Picks a system's certificate sources by looking inside the candidates, not just at whether they
 * exist. choose_system_store builds one list of bundle files and one of directories, from the
 * settings or from the well-known places plus OpenSSL's defaults, and has StoreView probe them in
 * order. The first bundle with a certificate block wins, while suitable directories accumulate.
 */
#include "platform/system_store_choice.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <ranges>
#include <string_view>

namespace ostrel::platform {
namespace {

// The bundle files that TLS stacks probe across distributions, most common first; they are
// usually the same list under several names, so the first that holds certificates is enough.
constexpr const char* well_known_bundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine
};

constexpr const char* well_known_directories[] = {
    "/etc/ssl/certs",
    "/etc/pki/tls/certs",
};

bool is_hashed_name(std::string_view name) {
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // "5ad8a5d6.0" passes: eight hex digits, a dot, then digits only. "5ad8a5d6." has size 9 and
  // must fail on size, since all_of is true for an empty suffix; "5ad8a5d6.r0" fails on the r.
  return name.size() > 9 && name[8] == '.' && std::ranges::all_of(name.substr(0, 8), is_hex) &&
         std::ranges::all_of(name.substr(9), is_digit);
}

std::vector<std::string> split_paths(std::string_view list) {
  std::vector<std::string> paths;
  for (const auto part : list | std::views::split(':')) {
    // Empty parts are dropped: "/a::/b:" gives "/a" and "/b".
    if (!part.empty()) paths.emplace_back(std::string_view(part));
  }
  return paths;
}

}  // namespace

std::filesystem::path StoreView::locate(const std::string& path) const {
  const std::filesystem::path system_path(path);
  // With root "/mnt", "/etc/ssl" becomes "/mnt/etc/ssl". relative_path is needed because joining
  // an absolute path would discard the root; a relative path is returned unchanged.
  return system_path.is_absolute() ? root_ / system_path.relative_path() : system_path;
}

bool StoreView::holds_certificate(const std::string& file) const {
  BIO* bio = BIO_new_file(locate(file).c_str(), "r");
  if (bio == nullptr) return false;
  // Reading stops at the first certificate's block; other PEM blocks before it are passed over.
  // Its bytes are not decoded here: the store decodes what it uses.
  bool found = false;
  char* type = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  while (!found && PEM_read_bio(bio, &type, &header, &data, &length) == 1) {
    const std::string_view kind(type);
    found =
        kind == PEM_STRING_X509 || kind == PEM_STRING_X509_TRUSTED || kind == PEM_STRING_X509_OLD;
    // PEM_read_bio allocates all three anew for each block, so they are freed every round, after
    // kind, which points into type, was last used.
    OPENSSL_free(type);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  return found;
}

bool StoreView::holds_hashed_certificates(const std::string& directory) const {
  std::error_code error;
  // A directory that cannot be opened sets the error and yields an empty range, so the answer is
  // false.
  for (const auto& entry : std::filesystem::directory_iterator(locate(directory), error)) {
    if (is_hashed_name(entry.path().filename().string())) return true;
  }
  return false;
}

StoreChoice choose_system_store(const StoreView& view, const StoreSettings& settings) {
  std::vector<std::string> bundles;
  if (settings.cert_file) {
    // The override stands alone: if it holds no certificate, no bundle is chosen, and the
    // well-known files are not tried.
    bundles.push_back(*settings.cert_file);
  } else {
    bundles.assign(std::begin(well_known_bundles), std::end(well_known_bundles));
    bundles.push_back(settings.default_file);
  }
  std::vector<std::string> directories;
  if (settings.cert_dir) {
    directories = split_paths(*settings.cert_dir);
  } else {
    directories.assign(std::begin(well_known_directories), std::end(well_known_directories));
    directories.push_back(settings.default_dir);
  }

  StoreChoice choice;
  const auto bundle = std::ranges::find_if(
      bundles, [&](const std::string& file) { return view.holds_certificate(file); });
  if (bundle != bundles.end()) choice.bundle = *bundle;
  for (const auto& directory : directories) {
    // The default directory may repeat a well-known one; a directory already chosen is skipped
    // before it is probed again.
    if (std::ranges::find(choice.directories, directory) == choice.directories.end() &&
        view.holds_hashed_certificates(directory)) {
      choice.directories.push_back(directory);
    }
  }
  return choice;
}

}  // namespace ostrel::platform
