// What the project-file, store and system-data sources share: JSON
// documents with places, attribute values, the checks a project must pass
// to be saved, and files replaced atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "op_cost_names.h"
#include "opcost/atomic_file.h"
#include "opcost/project_io.h"

namespace opcost::internal {

// Ordered, so that database objects keep the order they have in the file.
using Json = nlohmann::ordered_json;

// --- files and JSON documents ----------------------------------------------

// The whole file; a ProjectError naming path when it is missing, a folder
// or unreadable.
std::string ReadTextFile(const std::string& path);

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

// Attribute maps in the project-file notation (texts, plain numbers and
// {"value": N, "units": U}).
zohost::AttributeMap ReadAttributes(const Json& value, const JsonPath& path, const std::string& source);

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// --- what a saved project must be --------------------------------------------

constexpr uint32_t kRawMaterials = OP_COST_RAW_MATERIALS;
constexpr uint32_t kProducts = OP_COST_PRODUCTS;
inline bool IsEntryClass(uint32_t entryClass) { return entryClass == kRawMaterials || entryClass == kProducts; }

// The first problem of a stream class: a repeated name, a parent that names
// no stream of the class, or a parent chain that loops. index is the
// stream's place in StreamClass::streams.
struct StreamProblem {
  std::size_t index;
  std::string what;
};
std::optional<StreamProblem> FindStreamProblem(uint32_t streamClass, const zohost::StreamClass& streams);

// A ProjectError "<target>: cannot save: ..." when the project holds what
// neither format can express and a reader would refuse.
void CheckSavable(const zohost::ProjectData& project, const std::string& target);

// A configuration's names as saved: names without text (only programmatic
// hosts make them) and repeats of a name are left out.
std::vector<const std::string*> SavedNames(const zohost::Configuration& configuration);

// --- files replaced atomically -----------------------------------------------

using opcost::CheckReplaceable;
using opcost::TempFile;

}  // namespace opcost::internal
