#include "sdk/text/json_outline.hpp"

#include "sdk/text/json_text.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <cmath>

namespace ostrel {
namespace {

// Boost.JSON's event parser, fed part by part; depth 1 is inside the outermost object. Names
// and strings come in parts as well: only those short enough to keep are gathered.
class OutlineReader {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Json members = Json::object();
  bool is_object = false;

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }

  bool on_object_begin(boost::json::error_code&) {
    if (depth_ == 0) is_object = true;
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, boost::json::error_code&) { return leave(); }
  bool on_array_begin(boost::json::error_code&) {
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t, boost::json::error_code&) { return leave(); }

  bool on_key_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    if (depth_ == 1) gather(part);
    return true;
  }
  bool on_key(boost::json::string_view last, std::size_t, boost::json::error_code&) {
    if (depth_ != 1) return true;
    gather(last);
    name_ = pending_too_long_ ? std::nullopt : std::optional<std::string>(std::move(pending_));
    clear_pending();
    return true;
  }

  bool on_string_part(boost::json::string_view part, std::size_t, boost::json::error_code&) {
    if (depth_ == 1) gather(part);
    return true;
  }
  bool on_string(boost::json::string_view last, std::size_t, boost::json::error_code&) {
    if (depth_ != 1) return true;
    gather(last);
    if (!pending_too_long_) keep(Json(std::move(pending_)));
    clear_pending();
    return true;
  }

  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t value, boost::json::string_view, boost::json::error_code&) {
    keep_at_top(Json(value));
    return true;
  }
  bool on_uint64(std::uint64_t value, boost::json::string_view, boost::json::error_code&) {
    keep_at_top(Json(value));
    return true;
  }
  bool on_double(double value, boost::json::string_view, boost::json::error_code&) {
    if (std::isfinite(value)) keep_at_top(Json(value));
    return true;
  }
  bool on_bool(bool value, boost::json::error_code&) {
    keep_at_top(Json(value));
    return true;
  }
  bool on_null(boost::json::error_code&) {
    keep_at_top(Json(nullptr));
    return true;
  }
  // Comments are not JSON; the parser's options never let it report one.
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return false; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return false; }

 private:
  void gather(boost::json::string_view part) {
    if (pending_too_long_) return;
    if (pending_.size() + part.size() > JsonOutline::kept_string) {
      pending_too_long_ = true;
      pending_.clear();
      return;
    }
    pending_.append(part.data(), part.size());
  }
  void clear_pending() {
    pending_ = std::string();
    pending_too_long_ = false;
  }
  void keep_at_top(Json value) {
    if (depth_ == 1) keep(std::move(value));
  }
  // A member's value: kept under its name when both are short, while the outline has room.
  void keep(Json value) {
    if (!name_) return;
    const std::size_t weight =
        name_->size() + (value.is_string() ? value.get_ref<const std::string&>().size() : 8);
    if (!members.contains(*name_) && kept_ + weight > JsonOutline::kept_total) return;
    kept_ += weight;
    members[*name_] = std::move(value);
    name_.reset();
  }
  bool leave() {
    --depth_;
    if (depth_ == 1) name_.reset();  // the member's value was an object or an array
    return true;
  }

  int depth_ = 0;
  std::optional<std::string> name_;  // of the member whose value comes next, when kept
  std::string pending_;              // the parts of a name or a string read so far
  bool pending_too_long_ = false;
  std::size_t kept_ = 0;
};

boost::json::parse_options outline_options() {
  boost::json::parse_options options;
  options.max_depth = max_json_depth;
  return options;
}

}  // namespace

struct JsonOutline::State {
  boost::json::basic_parser<OutlineReader> parser{outline_options()};
  bool failed = false;
};

JsonOutline::JsonOutline() : state_(std::make_unique<State>()) {}
JsonOutline::~JsonOutline() = default;
JsonOutline::JsonOutline(JsonOutline&&) noexcept = default;
JsonOutline& JsonOutline::operator=(JsonOutline&&) noexcept = default;

void JsonOutline::feed(std::string_view part) {
  State& state = *state_;
  if (state.failed || part.empty()) return;
  // A byte-order mark or a NUL byte, which parse_json_text refuses first, fails the parser too.
  boost::json::error_code error;
  const auto read = state.parser.write_some(true, part.data(), part.size(), error);
  if (error || read != part.size()) state.failed = true;
}

std::optional<std::string> JsonOutline::finish() {
  State& state = *state_;
  if (state.failed) return std::nullopt;
  boost::json::error_code error;
  state.parser.write_some(false, "", 0, error);
  state.failed = true;  // nothing more is read
  if (error || !state.parser.done() || !state.parser.handler().is_object) return std::nullopt;
  return compact_text(state.parser.handler().members);
}

std::string JsonOutline::so_far() const { return compact_text(state_->parser.handler().members); }

}  // namespace ostrel
