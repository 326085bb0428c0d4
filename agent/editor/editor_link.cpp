/*
 * Turns the bytes of standard input into queued JSON messages, and JSON messages into output
 * lines. Each read passes through the splitter, which hands whole lines to queue_line for the
 * UTF-8 check, the parsing and the sending. A false from any of these steps travels back to
 * read_chunk, which closes the channel. In the other direction results and errors all go through
 * send_message to the writer.
 */
#include "agent/editor/editor_link.hpp"

#include "platform/console.hpp"
#include "sdk/text/lone_surrogates.hpp"
#include "sdk/text/utf8.hpp"

#include <exception>
#include <mutex>

namespace ostrel {

std::string_view strip_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return line;
}

bool LineSplitter::feed(std::string_view chunk,
                        const std::function<bool(std::string_view)>& on_line) {
  while (!chunk.empty()) {
    const auto newline = chunk.find('\n');
    if (newline == std::string_view::npos) {
      // An unfinished line waits here for later chunks: "ab" and then "c\nd" yield "abc\n" and
      // leave "d" pending.
      pending_.append(chunk);
      return true;
    }
    std::string_view piece = chunk.substr(0, newline + 1);
    chunk.remove_prefix(newline + 1);
    bool go_on;
    if (pending_.empty()) {
      go_on = on_line(piece);
    } else {
      pending_.append(piece);
      go_on = on_line(pending_);
      pending_.clear();
    }
    if (!go_on) return false;
  }
  return true;
}

bool LineSplitter::finish(const std::function<bool(std::string_view)>& on_line) {
  if (pending_.empty()) return true;
  // Moved out before the call, so a second finish has nothing to deliver.
  std::string last = std::move(pending_);
  pending_.clear();
  return on_line(last);
}

std::optional<Json> parse_editor_line(std::string_view line) {
  if (auto message = parse_json_text(line)) return message;
  // Looked for only once the line failed: every other line is read exactly as it was before.
  if (auto repaired = lone_surrogates_replaced(line)) return parse_json_text(*repaired);
  return std::nullopt;
}

bool queue_line(std::string_view raw_line, Sender<Json>& inbound) {
  if (!is_valid_utf8(raw_line)) return false;
  auto message = parse_editor_line(strip_line_end(raw_line));
  if (!message) return true;  // not one JSON text: dropped without a trace
  return inbound.send(std::move(*message));
}

bool EditorReader::read_chunk() {
  const auto on_line = [this](std::string_view line) {
    // Counted before parsing, so a dropped line also satisfies read_first_line.
    ++lines_;
    return queue_line(line, inbound_);
  };
  try {
    char buffer[8192];
    const std::ptrdiff_t n = platform::read_standard_input(buffer);
    // Zero bytes means end of input: an unterminated last line is still delivered, then control
    // falls through to the close.
    if (n == 0) splitter_.finish(on_line);
    if (n > 0 && splitter_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line)) {
      return true;
    }
  } catch (const std::exception&) {
  }
  // Reached on end of input, a failed read, a refused line or an exception; messages already
  // queued can still be received.
  inbound_.close();
  return false;
}

bool EditorReader::read_first_line() {
  while (lines_ == 0) {
    if (!read_chunk()) return false;
  }
  return true;
}

bool EditorReader::read_what_is_waiting() {
  while (platform::standard_input_waiting()) {
    if (!read_chunk()) return false;
  }
  return true;
}

void EditorReader::read_to_end() {
  while (read_chunk()) {
  }
}

void write_stdout_line(std::string_view line) {
  static std::mutex stdout_lock;
  std::lock_guard lock(stdout_lock);
  // When the editor stopped reading, the message is lost and we carry on.
  platform::write_standard_output(line);
}

void EditorLink::send_message(const Json& message) const {
  std::string line = compact_text(message);
  // Added to the same string, so a message and its line end reach the writer in one call.
  line.push_back('\n');
  writer_(line);
}

void EditorLink::send_result(const Json& id, const Json& result) const {
  send_message(Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", result}});
}

void EditorLink::send_error(const Json& id, std::int64_t code, const std::string& message) const {
  send_message(
      Json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}});
}

}  // namespace ostrel
