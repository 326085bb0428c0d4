// Which trusted certificates the program finds on each distribution's layout, seen from a root
// folder made for each case. Links are relative here so that they resolve inside that folder.
#include "platform/system_store_choice.hpp"
#include "sdk/tls/fallback_roots.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

// What an entry puts at its path: a file with two real roots, a file of no bytes, a file with text
// but no certificate, or a symbolic link.
enum class Kind { Certificates, Empty, NoCertificate, Link };

// One item of a layout. Entries are created in the order listed, and target stays empty except for
// links.
struct Entry {
  Kind kind;
  std::string path;    // below the root
  std::string target;  // of a link
};

// Builds a layout in a temporary folder and removes it when destroyed. The folder's name depends
// on the process id alone, so only one Root may live at a time in a process: a second would wipe
// the first.
class Root {
 public:
  explicit Root(const std::vector<Entry>& entries)
      : path_(fs::temp_directory_path() / ("ostrel-store-" + std::to_string(::getpid()))) {
    // Clears what an earlier run with the same process id may have left; the destructor does not
    // run if this constructor throws.
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const auto& entry : entries) {
      // An absolute path would leave the root and write over the real system's files.
      if (fs::path(entry.path).is_absolute()) throw std::invalid_argument(entry.path);
      const fs::path at = path_ / entry.path;
      fs::create_directories(at.parent_path());
      switch (entry.kind) {
        case Kind::Certificates:
          // The temporary stream closes at the end of the statement, so the file is complete
          // before anything reads it.
          std::ofstream(at) << fallback_roots()[0] << fallback_roots()[1];
          break;
        case Kind::Empty:
          // The braces matter: with parentheses this statement would declare a new variable named
          // at and create no file.
          std::ofstream{at};
          break;
        case Kind::NoCertificate:
          std::ofstream(at) << "# certificates are installed by the ca-certificates package\n";
          break;
        case Kind::Link:
          // A relative target counts from the link's own folder: from usr/lib/ssl,
          // "../../../etc/ssl/certs" climbs to the root and down again.
          fs::create_symlink(entry.target, at);
          break;
      }
    }
  }
  ~Root() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Paths below the root, and the same paths as the system sees them.
const std::string debian_bundle = "etc/ssl/certs/ca-certificates.crt";
// A file named in the hashed form OpenSSL looks up in a certificate directory. It makes
// etc/ssl/certs count as a directory of certificates: the Arch case has only a .crt link there,
// and no directory is expected.
const std::string hashed = "etc/ssl/certs/5ad8a5d6.0";
// Has to stay below debian_bundle, because strings at this level are initialised from top to
// bottom.
const std::string debian_bundle_seen = "/" + debian_bundle;

// One bundle at most is chosen, the first candidate that holds a certificate, while directories
// are collected. On Debian both directory names are expected although one links to the other.
// Expected paths are those the system would see, without the temporary folder in front.
TEST(ChooseSystemStore, FindsEachDistributionsStore) {
  struct Case {
    const char* layout;
    std::vector<Entry> entries;
    StoreChoice expected;
    // The values of SSL_CERT_FILE and SSL_CERT_DIR; rows that end after the expected choice leave
    // both unset. A set cert_file rules out the usual bundles even when it names nothing.
    std::optional<std::string> cert_file{};
    // A list separated by colons. In "/opt/empty:/opt/org/certs::/opt/org/certs" the first folder
    // has only a README, the third item is empty and the fourth repeats the second, so one
    // directory remains.
    std::optional<std::string> cert_dir{};
  };
  const Case cases[] = {
      {"Debian, Ubuntu",
       {{Kind::Certificates, debian_bundle},
        {Kind::Certificates, hashed},
        {Kind::Link, "usr/lib/ssl/certs", "../../../etc/ssl/certs"}},
       {debian_bundle_seen, {"/etc/ssl/certs", "/usr/lib/ssl/certs"}}},
      {"Fedora, RHEL 8/9",
       {{Kind::Certificates, "etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {Kind::Link, "etc/pki/tls/certs/ca-bundle.crt",
         "../../ca-trust/extracted/pem/tls-ca-bundle.pem"},
        {Kind::Link, "etc/ssl/certs", "../pki/tls/certs"}},
       {"/etc/pki/tls/certs/ca-bundle.crt", {}}},
      {"CentOS, RHEL 7",
       {{Kind::Certificates, "etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}},
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", {}}},
      {"openSUSE, SLES",
       {{Kind::Certificates, "var/lib/ca-certificates/ca-bundle.pem"},
        {Kind::Link, "etc/ssl/ca-bundle.pem", "../../var/lib/ca-certificates/ca-bundle.pem"}},
       {"/etc/ssl/ca-bundle.pem", {}}},
      {"Alpine", {{Kind::Certificates, "etc/ssl/cert.pem"}}, {"/etc/ssl/cert.pem", {}}},
      {"Arch",
       {{Kind::Certificates, "etc/ca-certificates/extracted/tls-ca-bundle.pem"},
        {Kind::Link, "etc/ssl/certs/ca-certificates.crt",
         "../../ca-certificates/extracted/tls-ca-bundle.pem"}},
       {debian_bundle_seen, {}}},
      {"a directory of hashed certificates",
       {{Kind::Certificates, hashed}},
       {std::nullopt, {"/etc/ssl/certs"}}},
      {"OpenSSL's own default file",
       {{Kind::Certificates, "usr/lib/ssl/cert.pem"}},
       {"/usr/lib/ssl/cert.pem", {}}},
      {"nothing", {}, {}},
      {"an empty bundle beside a full directory",
       {{Kind::Empty, debian_bundle}, {Kind::Certificates, hashed}},
       {std::nullopt, {"/etc/ssl/certs"}}},
      {"bundles without certificates before one with",
       {{Kind::Empty, debian_bundle},
        {Kind::NoCertificate, "etc/pki/tls/certs/ca-bundle.crt"},
        {Kind::Certificates, "etc/ssl/cert.pem"}},
       {"/etc/ssl/cert.pem", {}}},
      {"SSL_CERT_FILE replaces the bundles, not the directories",
       {{Kind::Certificates, debian_bundle},
        {Kind::Certificates, hashed},
        {Kind::Certificates, "opt/org/roots.pem"}},
       {"/opt/org/roots.pem", {"/etc/ssl/certs"}},
       "/opt/org/roots.pem"},
      {"SSL_CERT_FILE naming nothing: no bundle at all",
       {{Kind::Certificates, debian_bundle}},
       {},
       "/opt/org/missing.pem"},
      {"SSL_CERT_DIR replaces the directories",
       {{Kind::Certificates, hashed},
        {Kind::Certificates, "opt/org/certs/0a1b2c3d.0"},
        {Kind::Empty, "opt/empty/README"}},
       {std::nullopt, {"/opt/org/certs"}},
       std::nullopt,
       "/opt/empty:/opt/org/certs::/opt/org/certs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    // Lives for one pass of the loop, so each layout is gone before the next is built.
    const Root root(c.entries);
    // The default paths are fixed here, so the outcome does not depend on how the local OpenSSL
    // was configured. They are the source of the /usr/lib/ssl results in the table.
    const StoreChoice choice =
        choose_system_store(StoreView(root.path()), {.cert_file = c.cert_file,
                                                     .cert_dir = c.cert_dir,
                                                     .default_file = "/usr/lib/ssl/cert.pem",
                                                     .default_dir = "/usr/lib/ssl/certs"});
    EXPECT_EQ(choice.bundle, c.expected.bundle);
    EXPECT_EQ(choice.directories, c.expected.directories);
  }
}

}  // namespace
}  // namespace ostrel::platform
