// Attribute maps and the small containers of the object model.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "zohost/model.h"

namespace zohost {

bool Value::operator==(const Value& o) const {
  if (isText != o.isText || text != o.text) return false;
  // Numbers compare by bits so that a stored NaN equals itself.
  return std::memcmp(&number, &o.number, sizeof number) == 0;
}

namespace {
bool NameLess(const AttributeMap::Item& item, std::string_view name) { return item.first < name; }
bool ItemLess(const AttributeMap::Item& a, const AttributeMap::Item& b) { return a.first < b.first; }

// A new name is moved into its place at once when at most this many items
// follow it; further forward in a large map it waits in the tail.
constexpr std::size_t kMostMovedAtOnce = 64;
}  // namespace

const Value* AttributeMap::Find(std::string_view name) const {
  const std::vector<Item>& items = Items();
  // An entry holds a dozen attributes or so: a scan that compares lengths
  // first beats a binary search of string comparisons.
  if (items.size() <= 16) {
    for (const Item& item : items)
      if (item.first.size() == name.size() && item.first == name) return &item.second;
    return nullptr;
  }
  auto it = std::lower_bound(items.begin(), items.end(), name, NameLess);
  if (it == items.end() || it->first != name) return nullptr;
  return &it->second;
}

void AttributeMap::Set(std::string_view name, Value value) {
  const auto sortedEnd = items_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  auto it = std::lower_bound(items_.begin(), sortedEnd, name, NameLess);
  if (it != sortedEnd && it->first == name) {
    // Not in the tail then: a name goes there only when it is not sorted in.
    if (it->second == value) return;
    it->second = std::move(value);
    changed_ = true;
    return;
  }
  changed_ = true;
  const std::size_t at = static_cast<std::size_t>(it - items_.begin());
  if (sorted_ != items_.size() || items_.size() - at > kMostMovedAtOnce) {
    items_.emplace_back(std::string(name), std::move(value));
    return;
  }
  // Objects hold a dozen attributes or so and a run adds two to every entry:
  // small maps grow by four items rather than doubling, so a large project's
  // entries do not carry room they never use.
  if (items_.size() == items_.capacity() && items_.size() < 64) {
    items_.reserve(items_.size() + 4);
    it = items_.begin() + static_cast<std::ptrdiff_t>(at);
  }
  items_.emplace(it, std::string(name), std::move(value));
  ++sorted_;
}

void AttributeMap::MergeTail() const {
  const auto tail = items_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  // Stable, so that the repeats of a name stay in the order they were set:
  // the last of each run is kept.
  std::stable_sort(tail, items_.end(), ItemLess);
  auto kept = tail;
  for (auto run = tail; run != items_.end();) {
    auto next = run + 1;
    while (next != items_.end() && next->first == run->first) ++next;
    if (kept != next - 1) *kept = std::move(*(next - 1));
    ++kept;
    run = next;
  }
  items_.erase(kept, items_.end());
  std::inplace_merge(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(sorted_), items_.end(), ItemLess);
  sorted_ = items_.size();
}

EntryMap& EntryMap::operator=(const EntryMap& other) {
  if (this == &other) return *this;
  std::deque<value_type>(other.items_).swap(items_);
  Reindex();
  return *this;
}

void EntryMap::Reindex() {
  index_.clear();
  index_.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) index_.insert(items_[i].first, i);
}

std::size_t EntryMap::erase(std::string_view name) {
  const std::size_t position = Position(name);
  if (position == NameIndex::npos) return 0;
  std::deque<value_type> kept;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (i != position) kept.push_back(std::move(items_[i]));
  kept.swap(items_);
  Reindex();
  return 1;
}

std::size_t EntryMap::Position(std::string_view name) const {
  std::size_t position = next_;
  if (position >= items_.size() || items_[position].first != name)
    position = index_.find(name, [this](std::size_t i) -> std::string_view { return items_[i].first; });
  if (position != NameIndex::npos) next_ = position + 1;
  return position;
}

EntryMap::iterator EntryMap::find(std::string_view name) {
  const std::size_t position = Position(name);
  return position == NameIndex::npos ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(position);
}

EntryMap::const_iterator EntryMap::find(std::string_view name) const {
  const std::size_t position = Position(name);
  return position == NameIndex::npos ? items_.end() : items_.begin() + static_cast<std::ptrdiff_t>(position);
}

Entry& EntryMap::operator[](std::string_view name) {
  if (next_ < items_.size() && items_[next_].first == name) return items_[next_++].second;
  // A reader adds entries one after another: one hash finds the name or
  // takes its place.
  const std::size_t position = index_.find_or_insert(
      name, items_.size(), [this](std::size_t i) -> std::string_view { return items_[i].first; });
  if (position != NameIndex::npos) {
    next_ = position + 1;
    return items_[position].second;
  }
  try {
    items_.emplace_back(std::string(name), Entry{});
  } catch (...) {
    Reindex();  // the index took a place for an entry that is not there
    throw;
  }
  next_ = items_.size();
  return items_.back().second;
}

Entry& EntryMap::at(std::string_view name) {
  const std::size_t position = Position(name);
  if (position == NameIndex::npos) throw std::out_of_range("no entry named " + std::string(name));
  return items_[position].second;
}

const Entry& EntryMap::at(std::string_view name) const { return const_cast<EntryMap*>(this)->at(name); }

Stream& StreamClass::Add(std::string name) {
  if (Stream* existing = const_cast<Stream*>(Find(name))) {
    // Same name, so its slot in the index stays right.
    *existing = Stream{};
    existing->name = std::move(name);
    return *existing;
  }
  streams.push_back(std::make_unique<Stream>());
  Stream& stream = *streams.back();
  stream.name = std::move(name);
  byName.insert(stream.name, streams.size() - 1);
  return stream;
}

const Stream* StreamClass::Find(std::string_view name) const {
  // The module asks for a stream once per stream class in turn and then
  // again to open it: the last one found, then the one after it, are tried
  // before the index.
  std::size_t position = NameIndex::npos;
  for (std::size_t candidate : {last, last + 1}) {
    if (candidate < streams.size() && streams[candidate]->name == name) {
      position = candidate;
      break;
    }
  }
  if (position == NameIndex::npos)
    position = byName.find(name, [this](std::size_t i) -> std::string_view { return streams[i]->name; });
  if (position == NameIndex::npos) return nullptr;
  last = position;
  return streams[position].get();
}

AttributeMap* Database::Find(std::string_view name) {
  auto found = byName.find(std::string(name));
  return found == byName.end() ? nullptr : found->second;
}

AttributeMap& Database::Add(std::string name) {
  if (AttributeMap* existing = Find(name)) return *existing;
  objects.emplace_back(std::move(name), std::make_unique<AttributeMap>());
  AttributeMap& object = *objects.back().second;
  byName.emplace(objects.back().first, &object);
  return object;
}

}  // namespace zohost
