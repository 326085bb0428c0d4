// A bundle given to a trust store by name: the verdicts of loading it whole, with only the roots
// a verification meets decoded. The bundle is the compiled-in public roots with a test
// authority among them, as a file (a system's bundle) or as texts (the built-in roots).
#include "platform/bundle_on_demand.hpp"
#include "sdk/tls/fallback_roots.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

X509* read_certificate(const fs::path& path) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  X509* certificate =
      file != nullptr ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(file);
  return certificate;
}

// The verification's error, X509_V_OK when the chain is trusted for a TLS server, as a TLS
// client asks.
int verify(X509_STORE* store, const fs::path& leaf_file) {
  X509* leaf = read_certificate(leaf_file);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
  X509_verify_cert(context);
  const int error = X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_free(context);
  X509_free(leaf);
  return error;
}

class BundleOnDemand : public ::testing::Test {
 protected:
  // The public roots with `authority_block` halfway through them.
  static std::vector<std::string_view> texts_with(const std::string& authority_block) {
    const auto roots = fallback_roots();
    std::vector<std::string_view> texts(roots.begin(), roots.end());
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(texts.size() / 2), authority_block);
    return texts;
  }
  fs::path bundle_with(const std::string& authority_block) {
    std::string text;
    for (const std::string_view block : texts_with(authority_block)) text += block;
    return dir_.write("bundle.pem", text);
  }

  test::TempDir dir_;
};

TEST_F(BundleOnDemand, TrustsTheBundleDecodingOnlyTheRootsMet) {
  const test::TempDir trusted_dir;
  const test::TempDir stranger_dir;
  const test::TestAuthority trusted(trusted_dir.path(), "bundle test authority");
  const test::TestAuthority stranger(stranger_dir.path(), "bundle test stranger");
  const auto trusted_leaf = trusted.issue("localhost").cert_file;
  const auto stranger_leaf = stranger.issue("localhost").cert_file;
  // The same root with trust settings, as `openssl x509 -trustout` writes it.
  const auto with_settings = dir_.path() / "trusted-out.pem";
  ASSERT_EQ(std::system(("openssl x509 -in '" + trusted.certificate().string() +
                         "' -addtrust serverAuth -trustout -out '" + with_settings.string() + "'")
                            .c_str()),
            0);
  const struct {
    const char* name;
    fs::path block;
  } cases[] = {{"CERTIFICATE", trusted.certificate()}, {"TRUSTED CERTIFICATE", with_settings}};
  for (const auto& c : cases) {
    const std::string block = file_text(c.block);
    for (const bool as_file : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (as_file ? " in a file" : " as texts"));
      X509_STORE* store = X509_STORE_new();
      ASSERT_TRUE(as_file ? add_bundle_on_demand(store, bundle_with(block).string())
                          : add_texts_on_demand(store, texts_with(block)));
      EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);

      EXPECT_EQ(verify(store, trusted_leaf), X509_V_OK);
      EXPECT_EQ(verify(store, stranger_leaf), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
      // The stranger's issuer is nowhere in the bundle: nothing more was decoded for it.
      EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1);
      X509_STORE_free(store);
    }
  }
}

TEST_F(BundleOnDemand, TextWithoutCertificatesIsRefused) {
  for (const auto& text :
       {std::string(), std::string("# no certificates here\n"),
        std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")}) {
    SCOPED_TRACE(text);
    X509_STORE* store = X509_STORE_new();
    EXPECT_FALSE(add_bundle_on_demand(store, dir_.write("empty.pem", text).string()));
    EXPECT_FALSE(add_bundle_on_demand(store, (dir_.path() / "missing.pem").string()));
    const std::string_view texts[] = {text};
    EXPECT_FALSE(add_texts_on_demand(store, texts));
    X509_STORE_free(store);
  }
}

}  // namespace
}  // namespace ostrel::platform
