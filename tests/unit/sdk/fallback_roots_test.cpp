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
  std::set<std::string> subjects;
  for (const std::string_view pem : fallback_roots()) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> root(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    ASSERT_NE(root, nullptr) << pem.substr(0, 120);
    EXPECT_GT(X509_check_ca(root.get()), 0);
    EXPECT_EQ(X509_check_issued(root.get(), root.get()), X509_V_OK);
    char* name = X509_NAME_oneline(X509_get_subject_name(root.get()), nullptr, 0);
    const std::string subject = name;
    OPENSSL_free(name);
    EXPECT_TRUE(subjects.insert(subject).second) << subject;
  }
}

}  // namespace
}  // namespace ostrel
