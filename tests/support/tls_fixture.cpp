/*
 * Makes a throwaway certificate authority, and server certificates signed by it, by running the
 * openssl command in one folder. The constructor leaves the authority's certificate and key there
 * under fixed names, and each later issue reads them back, so the folder has to stay in place and
 * can hold one authority at a time.
 */
#include "tls_fixture.hpp"

#include "child_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace ostrel::test {
namespace {

// Runs an openssl command line in `dir`; its output is only shown when it fails.
void openssl(const std::filesystem::path& dir, const std::string& arguments) {
  const auto log = dir / "openssl.log";
  const std::string command =
      "cd '" + dir.string() + "' && openssl " + arguments + " >'" + log.string() + "' 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::ifstream in(log);
    std::stringstream output;
    output << in.rdbuf();
    throw std::runtime_error("openssl " + arguments + " failed:\n" + output.str());
  }
}

}  // namespace

// dir_ is declared before the two paths, so it is already set when they are built from it; the
// parameter has been moved from by then.
TestAuthority::TestAuthority(std::filesystem::path dir, const std::string& name)
    : dir_(std::move(dir)), certificate_(dir_ / "authority.pem"), key_(dir_ / "authority.key") {
  // RSA for the authority: Wine's crypt32, which judges the chain of the Windows program, now
  // and then refuses an ECDSA signature that OpenSSL accepts ("certificate signature failure").
  openssl(dir_,
          "req -x509 -newkey rsa:2048 -nodes -days 2"
          " -subj '/CN=" +
              name +
              "' -keyout authority.key -out authority.pem"
              " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

ServerCertificate TestAuthority::issue(const std::string& host, int days) const {
  // File names derive from the host alone, so issuing again for the same host overwrites the
  // earlier pair.
  const std::string stem = "server-" + host;
  {
    std::ofstream extensions(dir_ / (stem + ".ext"));
    const bool is_ip = host.find_first_not_of("0123456789.") == std::string::npos ||
                       host.find(':') != std::string::npos;
    extensions << "subjectAltName=" << (is_ip ? "IP:" : "DNS:") << host
               << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  }
  openssl(dir_, "req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + host +
                    "' -keyout " + stem + ".key -out " + stem + ".csr");
  openssl(dir_, "x509 -req -days " + std::to_string(days) + " -in " + stem +
                    ".csr -CA authority.pem -CAkey authority.key" + " -CAcreateserial -extfile " +
                    stem + ".ext -out " + stem + ".pem");
  return {dir_ / (stem + ".pem"), dir_ / (stem + ".key")};
}

bool is_windows_program() { return program_under_test().ends_with(".exe"); }

void trust_in_windows(const TestAuthority& authority) {
  ChildOptions options;
  options.program =
      (std::filesystem::path(program_under_test()).parent_path() / "trust-root.exe").string();
  ChildProcess helper(std::move(options));
  std::ifstream pem(authority.certificate());
  // The certificate goes in over standard input, and closing that marks its end.
  helper.write(std::string(std::istreambuf_iterator<char>(pem), {}));
  helper.close_stdin();
  // A timeout yields an empty optional, which also differs from 0. ASSERT_EQ returns from this
  // function only, so the calling test runs on with a fatal failure recorded.
  ASSERT_EQ(helper.wait(std::chrono::seconds(60)), 0) << "trust-root.exe failed";
}

}  // namespace ostrel::test
