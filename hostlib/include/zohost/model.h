// The host's object model: what a project holds. Host applications build
// and read it; the module reaches it only through the zoapi classes.
//
// Threads: a project is used (read or changed) by one thread at a time:
// even a read may reorder a map's pending items or move its lookup caches
// (see zohost/services.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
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
// fastest map. A name that sorts before the last one of a large map is not
// moved into place at once (n such names would cost n^2 moves): it waits in
// a tail after the sorted items, and the tail is sorted and merged in once,
// at the next read. Adding n attributes in any order costs O(n log n).
// Reads of a const map may thus rearrange it, as the host's other indexes
// do: a map is used by one thread at a time.
//
// A map remembers whether it changed since it was last saved (MarkSaved), so
// that a store writes back only the objects a run changed: a Set that gives
// a name a value it did not hold, a Clear, and a map copied or moved in all
// count as changes; setting the value a name already holds does not.
class ZO_HOST_API AttributeMap {
 public:
  using Item = std::pair<std::string, Value>;

  AttributeMap() = default;
  AttributeMap(const AttributeMap& other) : items_(other.Items()), sorted_(items_.size()) {}
  AttributeMap(AttributeMap&& other) noexcept : items_(std::move(other.items_)), sorted_(other.sorted_) {
    other.Clear();
  }
  AttributeMap& operator=(const AttributeMap& other) {
    if (this != &other) *this = AttributeMap(other);
    return *this;
  }
  AttributeMap& operator=(AttributeMap&& other) noexcept {
    if (this == &other) return *this;
    items_ = std::move(other.items_);
    sorted_ = other.sorted_;
    changed_ = true;
    other.Clear();
    return *this;
  }

  const Value* Find(std::string_view name) const;
  void Set(std::string_view name, Value value);
  void Clear() {
    items_.clear();
    sorted_ = 0;
    changed_ = true;
  }
  // Room for count attributes in all, so that adding up to that many
  // moves nothing.
  void Reserve(std::size_t count) { items_.reserve(count); }
  bool Changed() const { return changed_; }
  void MarkSaved() { changed_ = false; }
  std::size_t Size() const { return Items().size(); }
  // Sorted by name, each name once.
  const std::vector<Item>& Items() const {
    if (sorted_ != items_.size()) MergeTail();
    return items_;
  }
  bool operator==(const AttributeMap& o) const { return Items() == o.Items(); }

 private:
  void MergeTail() const;
  // items_[0, sorted_) sorted by name, each name once; the rest, names not
  // among those, in the order they were set (a name may repeat: the last
  // one set wins).
  mutable std::vector<Item> items_;
  mutable std::size_t sorted_ = 0;
  bool changed_ = true;
};

struct Stream {
  std::string name;
  std::string parent;  // empty: no parent
  AttributeMap attributes;
};

// An index of named items by name: open addressing over one array of
// (hash, position) slots. A name that is not there costs one probe of
// adjacent memory, a name that is one more read, the item's name; the module
// looks every stream up in each stream class in turn and every entry up by
// name three times a run, so lookups are what a large project's run is made
// of. The items live in their owner's sequence; the index keeps positions.
class NameIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of the item called name, or npos; nameAt(position) gives
  // an item's name.
  template <typename NameAt>
  std::size_t find(std::string_view name, NameAt nameAt) const {
    if (slots_.empty()) return npos;
    const std::size_t hash = std::hash<std::string_view>()(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == npos) return npos;
      if (slot.hash == hash && nameAt(slot.position) == name) return slot.position;
    }
  }
  // Adds the item at position, whose name is not indexed yet.
  void insert(std::string_view name, std::size_t position) {
    reserve(size_ + 1);
    Place(Slot{std::hash<std::string_view>()(name), position});
    ++size_;
  }
  // The position of the item called name when there is one; otherwise
  // adds the item at position and gives npos. One hash for both.
  template <typename NameAt>
  std::size_t find_or_insert(std::string_view name, std::size_t position, NameAt nameAt) {
    reserve(size_ + 1);
    const std::size_t hash = std::hash<std::string_view>()(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (; slots_[i].position != npos; i = (i + 1) & mask)
      if (slots_[i].hash == hash && nameAt(slots_[i].position) == name) return slots_[i].position;
    slots_[i] = Slot{hash, position};
    ++size_;
    return npos;
  }
  void reserve(std::size_t count) {
    if (count * 2 <= slots_.size()) return;
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.position != npos) Place(slot);
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t position = npos;  // npos: empty
  };
  void Place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].position != npos) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::size_t size_ = 0;
};

// The streams of one stream class, by name, in the order they were added.
struct ZO_HOST_API StreamClass {
  std::vector<std::unique_ptr<Stream>> streams;
  NameIndex byName;  // positions in streams
  mutable std::size_t last = 0;  // the stream found last, and the one after it, are tried first

  Stream& Add(std::string name);  // replaces an existing stream of that name
  const Stream* Find(std::string_view name) const;
};

struct Entry {
  bool valid = true;
  AttributeMap attributes;
};

// Entries by name, kept in the order they were added, with the map
// operations the host's readers and writers use. Entries never move, so
// the index can point at them.
class ZO_HOST_API EntryMap {
 public:
  using value_type = std::pair<const std::string, Entry>;
  using iterator = std::deque<value_type>::iterator;
  using const_iterator = std::deque<value_type>::const_iterator;

  EntryMap() = default;
  EntryMap(const EntryMap& other) { *this = other; }
  EntryMap(EntryMap&& other) noexcept = default;
  EntryMap& operator=(const EntryMap& other);
  EntryMap& operator=(EntryMap&& other) noexcept = default;

  iterator find(std::string_view name);
  const_iterator find(std::string_view name) const;
  // The entry of that name, added when there is none.
  Entry& operator[](std::string_view name);
  Entry& at(std::string_view name);  // std::out_of_range when there is none
  const Entry& at(std::string_view name) const;
  std::size_t count(std::string_view name) const { return Position(name) == NameIndex::npos ? 0 : 1; }
  // Removes the entry of that name (rebuilding the index: a rare edit).
  std::size_t erase(std::string_view name);
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t count) { index_.reserve(count); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::size_t Position(std::string_view name) const;
  void Reindex();
  std::deque<value_type> items_;
  NameIndex index_;  // positions in items_
  // Entries are mostly asked for in the order they were added (the order of
  // the configuration): the one after the last found is tried first, at
  // memory that is likely cached already.
  mutable std::size_t next_ = 0;
};

// The entries of one entry class: names in configuration order (an item may
// be a name the host cannot give), and the entries behind them. A listed
// name without an entry is a dangling name.
struct Configuration {
  bool valid = true;
  std::vector<std::optional<std::string>> names;
  EntryMap entries;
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

// What a host application needs, beyond the module's figures, to turn them
// into yearly ones. Not read by the module.
struct Economics {
  std::optional<double> hoursPerYear;  // operating hours, 0 < H <= 8784, when the project gives them
};

struct ProjectData {
  std::string name;
  uint32_t userInstance = 1;
  bool valid = true;
  std::map<uint32_t, StreamClass> streamClasses;
  std::map<uint32_t, Configuration> configurations;
  std::map<std::string, Database> databases;
  SimulatorCase simulatorCase;
  Economics economics;
};

// A system database: named objects read from the host's system data.
struct SystemDatabase {
  std::map<std::string, AttributeMap> objects;
};

}  // namespace zohost
