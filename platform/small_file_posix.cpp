/*
 * Opens the path without blocking, accepts only a regular file, and hands its size, the limit and
 * a read callback to read_at_most. Descriptor closes the file on every way out.
 */
#include "platform/small_file.hpp"

#include "platform/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one for ever.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat status {};
  // fstat asks about the open descriptor, so swapping the file at the path after the open cannot
  // change what was checked.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0) return std::nullopt;
  return read_at_most(static_cast<std::size_t>(status.st_size), limit,
                      [&file](char* data, std::size_t size) -> std::ptrdiff_t {
                        for (;;) {
                          const ssize_t n = ::read(file.get(), data, size);
                          // A signal that interrupts the read is no failure, so it is retried; 0
                          // at the end of the file and other errors go to read_at_most.
                          if (n < 0 && errno == EINTR) continue;
                          return n;
                        }
                      });
}

}  // namespace ostrel::platform
