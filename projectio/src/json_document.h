// JSON documents with places: reading a file whole, parsing one document
// strictly (UTF-8, no duplicate keys, bounded nesting, nothing after it),
// handing over the items of large arrays as they are read, and naming a
// place in a document in errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "opcost/project_io.h"

namespace opcost::internal {

// Ordered, so that database objects keep the order they have in the file.
using Json = nlohmann::ordered_json;

// The whole file; a ProjectError naming path when it is missing, a folder
// or unreadable. The string's capacity leaves at least padding bytes after
// the text (for readers that read past its end).
std::string ReadTextFile(const std::string& path, std::size_t padding = 0);

// Parses one JSON document, refusing invalid UTF-8, duplicate keys and
// nesting deeper than kMaxJsonDepth; errors name source and line:column.
constexpr std::size_t kMaxJsonDepth = 256;
class ItemSink;
Json ParseJsonDocument(std::string_view text, const std::string& source, ItemSink* sink = nullptr);

// Takes the items of chosen arrays as soon as each is read, so that a large
// document is never held whole: such an array stays empty in the document.
// What the sink throws ends the parse.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  // Whether the items of the array at path (the keys from the root, the
  // array's own last) are handed over.
  virtual bool HandsOver(const std::vector<std::string_view>& path) = 0;
  virtual void Item(const std::vector<std::string_view>& path, std::size_t index, Json&& item) = 0;
};

// A place in a JSON document. Readers build it on the stack as they descend
// and render it (as a JSON pointer) only when an error needs it.
class JsonPath {
 public:
  JsonPath() = default;
  JsonPath Key(std::string_view key) const { return JsonPath(this, key, 0, false); }
  JsonPath Index(std::size_t index) const { return JsonPath(this, {}, index, true); }
  std::string Render() const;

 private:
  JsonPath(const JsonPath* parent, std::string_view key, std::size_t index, bool isIndex)
      : parent_(parent), key_(key), index_(index), isIndex_(isIndex) {}
  const JsonPath* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool isIndex_ = false;
};

// "~" and "/" escaped as in a JSON pointer.
std::string PointerToken(std::string_view key);

[[noreturn]] void FailAt(const std::string& source, const JsonPath& path, const std::string& what);
// "found ..." for an error: short values as JSON, containers by kind.
std::string Found(const Json& value);
// A text cut to at most max bytes at a character boundary, marked when cut.
std::string Excerpt(std::string_view text, std::size_t max = 80);

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

}  // namespace opcost::internal
