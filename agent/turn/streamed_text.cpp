/*
 * Keeps a running digest and a byte count of the pieces appended, then tells whether a later text
 * begins with the same bytes by hashing that many bytes of it.
 */
#include "agent/turn/streamed_text.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <new>

namespace ostrel {
namespace {

using Digest = std::array<unsigned char, EVP_MAX_MD_SIZE>;

// OpenSSL's digest calls fail only when memory runs out.
void check(int result) {
  if (result != 1) throw std::bad_alloc();
}

}  // namespace

void StreamedText::Free::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

StreamedText::StreamedText() : digest_(EVP_MD_CTX_new()) {
  if (!digest_) throw std::bad_alloc();
  check(EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr));
}

void StreamedText::append(std::string_view piece) {
  if (piece.empty()) return;
  check(EVP_DigestUpdate(digest_.get(), piece.data(), piece.size()));
  size_ += piece.size();
}

bool StreamedText::is_prefix_of(std::string_view text) const {
  if (size_ == 0) return true;
  if (text.size() < size_) return false;
  std::unique_ptr<EVP_MD_CTX, Free> so_far(EVP_MD_CTX_new());
  Digest streamed{};
  Digest start{};
  unsigned int streamed_size = 0;
  unsigned int start_size = 0;
  if (!so_far) throw std::bad_alloc();
  // Finishing a digest ends its use for updates, so a copy is finished and `digest_` can still
  // take further pieces.
  check(EVP_MD_CTX_copy_ex(so_far.get(), digest_.get()));
  check(EVP_DigestFinal_ex(so_far.get(), streamed.data(), &streamed_size));
  // With 5 bytes streamed, just the first 5 bytes of `text` are hashed; the length check above
  // ensures that they exist.
  check(EVP_Digest(text.data(), size_, start.data(), &start_size, EVP_sha256(), nullptr));
  return streamed_size == start_size &&
         std::equal(streamed.begin(), streamed.begin() + streamed_size, start.begin());
}

}  // namespace ostrel
