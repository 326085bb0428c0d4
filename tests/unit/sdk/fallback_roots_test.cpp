#include "sdk/tls/fallback_roots.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <set>
#include <string>

namespace ostrel {
namespace {

// Catches a generator that cuts, merges or mangles certificates.
TEST(FallbackRoots, EveryEntryIsOneDistinctSelfIssuedAuthority) {
  ASSERT_GT(fallback_roots().size(), 100u);
  // Distinct as certificates: a re-keyed authority may keep its old subject beside the new one.
  std::set<std::string> encodings;
  for (const std::string_view pem : fallback_roots()) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> root(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    ASSERT_NE(root, nullptr) << pem.substr(0, 120);
    EXPECT_GT(X509_check_ca(root.get()), 0);
    EXPECT_EQ(X509_check_issued(root.get(), root.get()), X509_V_OK);
    unsigned char* der = nullptr;
    const int length = i2d_X509(root.get(), &der);
    ASSERT_GT(length, 0);
    const std::string encoding(reinterpret_cast<const char*>(der),
                               static_cast<std::size_t>(length));
    OPENSSL_free(der);
    EXPECT_TRUE(encodings.insert(encoding).second) << pem.substr(0, 120);
  }
}

}  // namespace
}  // namespace ostrel
