// The fully static program copied into a bare root (itself, /etc/hosts and one distribution's
// certificate store holding an organisation's private authority), entered with chroot, signing
// in to the local switchboard serving a certificate from that authority. Links are absolute, as
// the distributions make them: inside the root they resolve as on the real system.
#include "child_process.hpp"
#include "sdk/text/json_text.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "tools/switchboard-sim/switchboard.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

const char* const chroot_program = "/usr/sbin/chroot";

struct Entry {
  std::string path;    // below the root; "HASH" stands for the authority's subject hash
  std::string target;  // empty: the authority's certificate; otherwise a link to this path
};

struct Layout {
  std::string name;
  std::vector<Entry> entries;
  bool signs_in = true;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// A program with no interpreter needs no libraries in the root.
bool is_static_program(const fs::path& program) {
  std::ifstream in(program, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

// Why this process cannot enter a root with chroot; empty when it can.
std::string chroot_refusal(const fs::path& root) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::chroot(root.c_str()) == 0 ? 0 : errno);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return "fork failed";
  if (!WIFEXITED(status)) return "the chroot check ended abnormally";
  return WEXITSTATUS(status) == 0 ? "" : std::strerror(WEXITSTATUS(status));
}

std::string subject_hash(const fs::path& certificate_file) {
  FILE* file = std::fopen(certificate_file.c_str(), "r");
  X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
  if (file != nullptr) std::fclose(file);
  char hash[9] = {};
  if (certificate != nullptr)
    std::snprintf(hash, sizeof hash, "%08lx", X509_subject_name_hash(certificate));
  X509_free(certificate);
  return hash;
}

void make_root(const fs::path& root, const Layout& layout, const fs::path& authority) {
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc/hosts") << "127.0.0.1 localhost\n::1 localhost\n";
  fs::copy_file(program_under_test(), root / "ostrel-acp");
  const std::string hash = subject_hash(authority);
  for (const auto& entry : layout.entries) {
    std::string path = entry.path;
    if (const auto at = path.find("HASH"); at != std::string::npos) path.replace(at, 4, hash);
    // An absolute path would leave the root and write over the real system's files.
    if (fs::path(path).is_absolute()) throw std::invalid_argument(path);
    const fs::path in_root = root / path;
    fs::create_directories(in_root.parent_path());
    if (entry.target.empty()) {
      fs::copy_file(authority, in_root);
    } else {
      fs::create_symlink(entry.target, in_root);
    }
  }
}

// The response to session/new of the program started in `root`.
Json new_session_in(const fs::path& root, const sim::Switchboard& sim) {
  ChildProcess program(
      {.arguments = {root.string(), "/ostrel-acp"},
       .environment = {{"OSTREL_URL", sim.base_url()}, {"OSTREL_TOKEN", "demo-token"}},
       .program = chroot_program});
  program.write_line(
      R"({"jsonrpc":"2.0","id":1,"method":"session/new","params":{"cwd":"/","mcpServers":[]}})");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto line = program.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    if (!line) break;
    auto message = parse_json_text(*line);
    if (message && message->contains("id") && !message->contains("method")) return *message;
  }
  return nullptr;
}

class SystemStoreLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(SystemStoreLayout, SignsInWithTheAuthorityInTheStore) {
  if (program_is_launched()) GTEST_SKIP() << "the program runs through a launcher";
  if (!is_static_program(program_under_test())) {
    GTEST_SKIP() << "needs the fully static program (the release build): " << program_under_test();
  }
  TempDir files;
  const fs::path root = files.path() / "root";
  fs::create_directories(root);
  if (const auto refusal = chroot_refusal(root); !refusal.empty()) {
    GTEST_SKIP() << "chroot is not permitted here (it needs root): " << refusal;
  }
  const TestAuthority authority(files.path(), "ostrel test organisation authority");
  make_root(root, GetParam(), authority.certificate());
  const auto certificate = authority.issue("localhost");
  const sim::Switchboard sim(
      {.cert_file = certificate.cert_file, .key_file = certificate.key_file});

  const Json response = new_session_in(root, sim);
  if (GetParam().signs_in) {
    EXPECT_TRUE(response.contains("result")) << response;
  } else {
    EXPECT_NE(
        response.value("/error/message"_json_pointer, std::string())
            .find(
                "certificate verify failed (SSL routines): unable to get local issuer certificate"),
        std::string::npos)
        << response;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, SystemStoreLayout,
    ::testing::Values(
        Layout{"Debian",
               {{"etc/ssl/certs/ca-certificates.crt"},
                {"usr/share/ca-certificates/organisation.crt"},
                {"etc/ssl/certs/organisation.pem", "/usr/share/ca-certificates/organisation.crt"},
                {"etc/ssl/certs/HASH.0", "organisation.pem"},
                {"usr/lib/ssl/certs", "/etc/ssl/certs"}}},
        Layout{"Fedora",
               {{"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
                {"etc/pki/tls/certs/ca-bundle.crt",
                 "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
                {"etc/ssl/certs", "/etc/pki/tls/certs"}}},
        Layout{"RHEL7", {{"etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}}},
        Layout{"openSUSE",
               {{"var/lib/ca-certificates/ca-bundle.pem"},
                {"etc/ssl/ca-bundle.pem", "/var/lib/ca-certificates/ca-bundle.pem"}}},
        Layout{"Alpine", {{"etc/ssl/cert.pem"}}},
        Layout{"Arch",
               {{"etc/ca-certificates/extracted/tls-ca-bundle.pem"},
                {"etc/ssl/certs/ca-certificates.crt",
                 "/etc/ca-certificates/extracted/tls-ca-bundle.pem"}}},
        Layout{"HashedDirectory", {{"etc/ssl/certs/HASH.0"}}},
        // Only the embedded public roots remain, and they do not hold the private authority.
        Layout{"Nothing", {}, false}),
    [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
}  // namespace ostrel::test
