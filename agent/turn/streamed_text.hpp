// The answer a turn has streamed so far, as much of it as reconciling it with the closing text
// needs: its length and a SHA-256 digest of its bytes. The turn's memory then stays the same
// however long the answer grows (a flood of deltas used to be kept whole until the turn ended).
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace ostrel {

class StreamedText {
 public:
  StreamedText();

  void append(std::string_view piece);
  std::size_t size() const { return size_; }

  // Whether `text` starts with everything appended so far (always, while nothing is). Decided
  // by length and digest: a different text of the same length would need a SHA-256 collision.
  bool is_prefix_of(std::string_view text) const;

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> digest_;
  std::size_t size_ = 0;
};

}  // namespace ostrel
