// JSON documents read strictly: nlohmann's parser drives a SAX handler that
// builds the document itself, so that a duplicated key (which nlohmann
// would quietly resolve to its last value) and runaway nesting are refused
// at their place in the text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "json_document.h"

namespace opcost::internal {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;        // overlong
    if (lead == 0xED) high = 0x9F;       // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;        // overlong
    if (lead == 0xF4) high = 0x8F;       // above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

namespace {

std::size_t FirstInvalidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

// Messages quote pieces of the input, which may stop inside a character:
// bytes that are not valid UTF-8 are shown as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) {
      static const char* kHex = "0123456789ABCDEF";
      const auto c = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// "source:line:column" of the byte at offset (1-based, columns count
// characters).
std::string Place(std::string_view text, const std::string& source, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') line++, lineStart = i + 1;
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) column++;
  return source + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Reads the text through nlohmann's iterator input while recording how far
// it got: the SAX events carry no position, and this is it.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& o) const { return at_ == o.at_; }
  bool operator!=(const CountingIterator& o) const { return at_ != o.at_; }

 private:
  const char* at_;
  const char** reached_;
};

struct DocumentError {
  std::size_t offset;  // where in the text
  std::string what;
};

class DocumentBuilder {
 public:
  DocumentBuilder(Json& root, const char* begin, const char* const* reached, ItemSink* sink)
      : root_(root), begin_(begin), reached_(reached), sink_(sink) {
    // Frames hold the item being handed over, which the frame above points
    // to: they must never move.
    frames_.reserve(kMaxJsonDepth + 1);
  }

  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(Json::number_integer_t value) { return Put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return Put(value); }
  // The lexer's buffers are rebuilt for every token, so moving out is safe.
  bool string(std::string& value) {
    if (HoldsNul(value, nullptr)) return false;
    return Put(std::move(value));
  }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return Open(Json::object()); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }

  bool key(std::string& key) {
    if (HoldsNul(key, &key)) return false;
    Frame& frame = frames_.back();
    auto& members = frame.node->get_ref<Json::object_t&>();
    bool repeated;
    // Most objects hold a handful of keys: look through them; index the
    // keys of larger ones.
    if (members.size() < 16) {
      repeated = false;
      for (const auto& member : members)
        if (member.first == key) repeated = true;
    } else {
      if (frame.keys.empty())
        for (const auto& member : members) frame.keys.insert(member.first);
      repeated = !frame.keys.insert(key).second;
    }
    if (repeated) {
      error_ = DocumentError{KeyStart(), "duplicate key " + Json(Excerpt(key)).dump() + " in " +
                                               (frames_.size() == 1 ? std::string("the top-level object")
                                                                    : FramePath())};
      return false;
    }
    pendingKey_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& e) {
    // nlohmann's position counts the bytes read; the fault is the last one.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    if (e.id == 406) {
      error_ = DocumentError{offset, "number out of range of a double: " + Printable(Excerpt(lastToken))};
      return false;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    std::string what = e.what();
    const std::size_t detail = what.find(": ");
    if (detail != std::string::npos && what.compare(0, 15, "[json.exception") == 0) what.erase(0, detail + 2);
    error_ = DocumentError{offset, Printable(Excerpt(what, 200))};
    return false;
  }

  const std::optional<DocumentError>& Error() const { return error_; }

 private:
  struct Frame {
    Json* node;
    std::string token;  // this container's key or index in its parent, as a pointer token
    std::string key;    // this container's key in its parent, as written ("" in an array)
    std::unordered_set<std::string> keys;
    std::size_t count = 0;  // items so far, in an array
    bool handedOver = false;  // an array whose items go to the sink, not into the array
    Json item;                // there: the item being read
  };

  std::size_t Offset() const { return static_cast<std::size_t>(*reached_ - begin_); }

  // Where the key just read begins: the reader stands past its closing
  // quote; the opening one is the nearest quote before it that no odd run of
  // backslashes escapes.
  std::size_t KeyStart() const {
    std::size_t at = Offset() - 1;
    while (at > 0) {
      --at;
      if (begin_[at] != '"') continue;
      std::size_t slashes = 0;
      while (at > slashes && begin_[at - slashes - 1] == '\\') ++slashes;
      if (slashes % 2 == 0) break;
    }
    return at;
  }

  // Every text of a document is a name or a text value, and the host hands
  // those on as C strings, where a NUL byte would end them early ("A\u0000B"
  // would name "A"): a text holding one is refused at its place. key is the
  // text when it is a key.
  bool HoldsNul(const std::string& text, const std::string* key) {
    if (text.find('\0') == std::string::npos) return false;
    std::string path = FramePath();
    if (key != nullptr) {
      path += "/" + Visible(PointerToken(*key));
    } else if (!frames_.empty()) {
      const Frame& frame = frames_.back();
      path += "/" + (frame.node->is_array() ? std::to_string(frame.count) : Visible(PointerToken(pendingKey_)));
    }
    error_ = DocumentError{KeyStart(), std::string(key ? "a key" : "a text") + " holding a NUL byte (\\u0000) at " +
                                           (path.empty() ? "the top level" : path) +
                                           ": names and texts cannot hold one"};
    return true;
  }

  // A key as shown in a message: NUL and the other control bytes as \u00NN.
  static std::string Visible(const std::string& text) {
    std::string out;
    for (char c : Printable(Excerpt(text))) {
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
        out += escaped;
      } else {
        out += c;
      }
    }
    return out;
  }

  std::string FramePath() const {
    std::string path;
    for (std::size_t i = 1; i < frames_.size(); ++i) path += "/" + frames_[i].token;
    return path;
  }

  // The keys from the root to the innermost container, plus next when given.
  const std::vector<std::string_view>& KeyPath(const std::string* next) {
    keyPath_.clear();
    for (std::size_t i = 1; i < frames_.size(); ++i) keyPath_.push_back(frames_[i].key);
    if (next) keyPath_.push_back(*next);
    return keyPath_;
  }

  // Hands the item just completed in frame (a handed-over array) to the sink.
  void HandOver(Frame& frame) {
    // Its path is that of the array: the frames up to and including it.
    const std::size_t depth = static_cast<std::size_t>(&frame - frames_.data()) + 1;
    keyPath_.clear();
    for (std::size_t i = 1; i < depth; ++i) keyPath_.push_back(frames_[i].key);
    sink_->Item(keyPath_, frame.count - 1, std::move(frame.item));
    frame.item = Json();
  }

  // Adds a value to the container being built; returns where it landed.
  Json* Insert(Json&& value, std::string* token) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    Json& parent = *frame.node;
    if (parent.is_array()) {
      if (token) *token = std::to_string(frame.count);
      ++frame.count;
      if (frame.handedOver) {
        frame.item = std::move(value);
        return &frame.item;
      }
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // The key was checked in key(): append without ordered_map's linear search.
    auto& members = parent.get_ref<Json::object_t&>();
    if (token) *token = PointerToken(pendingKey_);
    members.Json::object_t::Container::emplace_back(std::move(pendingKey_), std::move(value));
    return &members.Json::object_t::Container::back().second;
  }

  bool Put(Json&& value) {
    Insert(std::move(value), nullptr);
    if (!frames_.empty() && frames_.back().handedOver) HandOver(frames_.back());
    return true;
  }

  bool Open(Json&& container) {
    if (frames_.size() >= kMaxJsonDepth) {
      error_ = DocumentError{Offset() - 1, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
      return false;
    }
    Frame frame;
    const bool inObject = !frames_.empty() && frames_.back().node->is_object();
    if (inObject) frame.key = pendingKey_;
    frame.handedOver = sink_ && container.is_array() && inObject && sink_->HandsOver(KeyPath(&pendingKey_));
    frame.node = Insert(std::move(container), &frame.token);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    frames_.pop_back();
    if (!frames_.empty() && frames_.back().handedOver) HandOver(frames_.back());
    return true;
  }

  Json& root_;
  const char* begin_;
  const char* const* reached_;
  std::vector<Frame> frames_;
  std::string pendingKey_;
  std::optional<DocumentError> error_;
  ItemSink* sink_;
  std::vector<std::string_view> keyPath_;
};

}  // namespace

std::string PointerToken(std::string_view key) {
  std::string token;
  token.reserve(key.size());
  for (char c : key) {
    if (c == '~')
      token += "~0";
    else if (c == '/')
      token += "~1";
    else
      token += c;
  }
  return token;
}

std::string JsonPath::Render() const {
  std::vector<const JsonPath*> chain;
  for (const JsonPath* p = this; p->parent_ != nullptr; p = p->parent_) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    out += "/" + ((*it)->isIndex_ ? std::to_string((*it)->index_) : PointerToken((*it)->key_));
  return out;
}

void FailAt(const std::string& source, const JsonPath& path, const std::string& what) {
  const std::string where = path.Render();
  throw ProjectError(source + ": " + (where.empty() ? "top level" : Printable(where)) + ": " + what);
}

std::string Excerpt(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string Found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "found an object";
    case Json::value_t::array: return "found an array";
    case Json::value_t::string: return "found \"" + Printable(Excerpt(value.get_ref<const std::string&>())) + "\"";
    default: return "found " + value.dump();
  }
}

Json ParseJsonDocument(std::string_view text, const std::string& source, ItemSink* sink) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    throw ProjectError(source + ": empty file: expected a JSON object");
  // Checked up front so that no message ever quotes a broken character.
  if (const std::size_t bad = FirstInvalidUtf8(text); bad != std::string_view::npos)
    throw ProjectError(Place(text, source, bad) + ": invalid UTF-8 (byte " + Printable(text.substr(bad, 1)) + ")");
  // nlohmann's reader takes a NUL byte for the end of the input, and would
  // pass whatever follows one: JSON text holds none anywhere (a NUL inside a
  // text is written \u0000).
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    throw ProjectError(Place(text, source, nul) + ": a NUL byte, which JSON text cannot hold");

  Json root;
  const char* begin = text.data();
  const char* reached = begin;
  DocumentBuilder builder(root, begin, &reached, sink);
  const CountingIterator first(begin, &reached), last(begin + text.size(), &reached);
  const bool parsed = Json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!parsed) {
    const DocumentError error = builder.Error().value_or(DocumentError{0, "unreadable JSON"});
    throw ProjectError(Place(text, source, error.offset) + ": " + error.what);
  }
  // The reader stops only at the end of the text; anything else after the
  // document is no JSON.
  if (reached != begin + text.size())
    throw ProjectError(Place(text, source, static_cast<std::size_t>(reached - begin)) +
                       ": unexpected bytes after the document");
  return root;
}

}  // namespace opcost::internal
