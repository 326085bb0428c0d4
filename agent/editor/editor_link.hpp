// The editor link: the reader of standard input that queues each line's JSON value, and the
// writer that puts one compact JSON message per line on standard output.
#pragma once

#include "agent/channel.hpp"
#include "sdk/text/json_text.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Removes a final line feed and then a carriage return before it.
std::string_view strip_line_end(std::string_view line);

// Splits a byte stream into lines. Feed it chunks; it calls `on_line` with each whole line (line
// end included) and stops as soon as that returns false.
class LineSplitter {
 public:
  // Returns false once `on_line` asked to stop.
  bool feed(std::string_view chunk, const std::function<bool(std::string_view)>& on_line);
  // The last line when input ended without a line feed.
  bool finish(const std::function<bool(std::string_view)>& on_line);

 private:
  std::string pending_;
};

// The message a line (without its line end) holds: one JSON text, read strictly, except that a
// lone surrogate escape, which editors written in JavaScript send for an emoji cut in half,
// reads as U+FFFD. Nothing for anything else that is not one JSON text.
std::optional<Json> parse_editor_line(std::string_view line);

// Handles one raw line: false when reading must stop (not UTF-8, or nobody receives any more).
bool queue_line(std::string_view raw_line, Sender<Json>& inbound);

// Reads standard input (blocking) into the inbound channel until it ends, a read fails, a line is
// not UTF-8 or the receiver is gone; then closes the channel. Whatever stops it, even running out
// of memory, is the end of input.
class EditorReader {
 public:
  explicit EditorReader(Sender<Json> inbound) : inbound_(std::move(inbound)) {}

  // Reads until at least one whole line was handled; false once input is over.
  bool read_first_line();
  // Reads as long as a read would not block; false once input is over.
  bool read_what_is_waiting();
  void read_to_end();

 private:
  // One read; false once input is over.
  bool read_chunk();

  LineSplitter splitter_;
  Sender<Json> inbound_;
  std::size_t lines_ = 0;
};

// Writes one line; the production writer puts it on standard output under a process-wide lock
// and ignores failures.
using LineWriter = std::function<void(std::string_view line)>;
void write_stdout_line(std::string_view line);

class EditorLink {
 public:
  explicit EditorLink(LineWriter writer = write_stdout_line) : writer_(std::move(writer)) {}

  void send_message(const Json& message) const;
  void send_result(const Json& id, const Json& result) const;
  void send_error(const Json& id, std::int64_t code, const std::string& message) const;
  // Whole lines already in their final form, in one write.
  void send_lines(std::string_view lines) const { writer_(lines); }

 private:
  LineWriter writer_;
};

}  // namespace ostrel
