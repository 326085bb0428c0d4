// A loopback HTTP server that answers every request with a 200 whose body goes wrong: cut short
// by the connection's end, or never ending. What a broken switchboard, or something in its
// place, looks like to the client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::test {

class BrokenAnswers {
 public:
  enum class Body {
    CutShort,  // a Content-Length of 1000, a few bytes of JSON, then the connection ends
    Endless,  // chunked: the start of a JSON object, then a chunk of 128 MiB of spaces that goes on
              // for ever (a client with a lower limit learns so from the chunk's size at once)
    EndlessChunks,  // chunked: the start of a JSON object, then 1 MiB chunks of spaces for ever
  };

  // Listens at once on 127.0.0.1 on a free port, serving on a thread of its own.
  explicit BrokenAnswers(Body body);
  ~BrokenAnswers();
  BrokenAnswers(const BrokenAnswers&) = delete;
  BrokenAnswers& operator=(const BrokenAnswers&) = delete;

  std::string address() const;  // http://127.0.0.1:PORT

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace ostrel::test
