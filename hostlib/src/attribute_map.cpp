// Attribute maps and the small containers of the object model.
#include <algorithm>
#include <cstring>

#include "zohost/model.h"

namespace zohost {

bool Value::operator==(const Value& o) const {
  if (isText != o.isText || text != o.text) return false;
  // Numbers compare by bits so that a stored NaN equals itself.
  return std::memcmp(&number, &o.number, sizeof number) == 0;
}

namespace {
bool NameLess(const AttributeMap::Item& item, std::string_view name) { return item.first < name; }
}  // namespace

const Value* AttributeMap::Find(std::string_view name) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), name, NameLess);
  if (it == items_.end() || it->first != name) return nullptr;
  return &it->second;
}

void AttributeMap::Set(std::string_view name, Value value) {
  auto it = std::lower_bound(items_.begin(), items_.end(), name, NameLess);
  if (it != items_.end() && it->first == name) {
    it->second = std::move(value);
    return;
  }
  items_.emplace(it, std::string(name), std::move(value));
}

Stream& StreamClass::Add(std::string name) {
  auto found = byName.find(name);
  if (found != byName.end()) {
    *found->second = Stream{};
    found->second->name = std::move(name);
    return *found->second;
  }
  streams.push_back(std::make_unique<Stream>());
  Stream& stream = *streams.back();
  stream.name = std::move(name);
  byName.emplace(stream.name, &stream);
  return stream;
}

const Stream* StreamClass::Find(std::string_view name) const {
  auto found = byName.find(std::string(name));
  return found == byName.end() ? nullptr : found->second;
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
