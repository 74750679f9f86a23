// The host's object model: what a project holds. Host applications build
// and read it; the module reaches it only through the zoapi classes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zo_export.h"

namespace zohost {

// An attribute value: a text, or a number with its units text.
struct ZO_HOST_API Value {
  bool isText = false;
  double number = 0;
  std::string text;  // the text, or the units of a number

  static Value Text(std::string t) { return Value{true, 0, std::move(t)}; }
  static Value Number(double n, std::string units = {}) { return Value{false, n, std::move(units)}; }
  bool operator==(const Value& o) const;
};

// Named attributes of one object, kept sorted by name: objects hold a
// handful of attributes, so a flat vector is both the smallest and the
// fastest map.
class ZO_HOST_API AttributeMap {
 public:
  using Item = std::pair<std::string, Value>;

  const Value* Find(std::string_view name) const;
  void Set(std::string_view name, Value value);
  void Clear() { items_.clear(); }
  std::size_t Size() const { return items_.size(); }
  const std::vector<Item>& Items() const { return items_; }
  bool operator==(const AttributeMap& o) const { return items_ == o.items_; }

 private:
  std::vector<Item> items_;
};

struct Stream {
  std::string name;
  std::string parent;  // empty: no parent
  AttributeMap attributes;
};

// The streams of one stream class, by name, in the order they were added.
struct ZO_HOST_API StreamClass {
  std::vector<std::unique_ptr<Stream>> streams;
  std::unordered_map<std::string, Stream*> byName;

  Stream& Add(std::string name);  // replaces an existing stream of that name
  const Stream* Find(std::string_view name) const;
};

struct Entry {
  bool valid = true;
  AttributeMap attributes;
};

// The entries of one entry class: names in configuration order (an item may
// be a name the host cannot give), and the entries behind them. A listed
// name without an entry is a dangling name.
struct Configuration {
  bool valid = true;
  std::vector<std::optional<std::string>> names;
  std::unordered_map<std::string, Entry> entries;
};

// A database object, kept in the order the objects were created.
struct ZO_HOST_API Database {
  // A database that takes no new objects: opening a missing object fails.
  bool acceptsNewObjects = true;
  std::vector<std::pair<std::string, std::unique_ptr<AttributeMap>>> objects;
  std::unordered_map<std::string, AttributeMap*> byName;

  AttributeMap* Find(std::string_view name);
  AttributeMap& Add(std::string name);  // the existing object when there is one
};

struct SimCaseObjectData {
  uint32_t type = 705;
  std::string displayName;
};

struct SimulatorCase {
  bool present = false;
  std::string texts[2];
  std::map<std::string, SimCaseObjectData> objects;
};

struct ProjectData {
  std::string name;
  uint32_t userInstance = 1;
  bool valid = true;
  std::map<uint32_t, StreamClass> streamClasses;
  std::map<uint32_t, Configuration> configurations;
  std::map<std::string, Database> databases;
  SimulatorCase simulatorCase;
};

// A system database: named objects read from the host's system data.
struct SystemDatabase {
  std::map<std::string, AttributeMap> objects;
};

}  // namespace zohost
