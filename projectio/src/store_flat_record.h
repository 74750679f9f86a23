// The flat record of a stored object: a session flattens each stream, entry
// and database object as it read it into one string (one allocation, where
// the object itself takes one per attribute). Commit flattens each object as
// it is now into a scratch buffer and compares: equal bytes, nothing to
// write; the old attributes are read back from the record only for objects
// that changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store_internal.h"

namespace opcost::internal {

// Writes a record.
class Flat {
 public:
  explicit Flat(std::string& out) : out_(out) { out_.clear(); }
  Flat& Text(std::string_view text) {
    Raw(static_cast<uint64_t>(text.size()));
    out_.append(text);
    return *this;
  }
  Flat& Flag(bool value) {
    out_.push_back(value ? '1' : '0');
    return *this;
  }
  Flat& Attributes(const zohost::AttributeMap& attributes) {
    Raw(static_cast<uint64_t>(attributes.Size()));
    for (const auto& [name, value] : attributes.Items()) {
      Text(name).Flag(value.isText).Raw(value.number);
      Text(value.text);
    }
    return *this;
  }

 private:
  template <typename T>
  Flat& Raw(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  std::string& out_;
};

class FlatReader {
 public:
  explicit FlatReader(std::string_view in) : in_(in) {}
  std::string_view Text() {
    const auto size = static_cast<std::size_t>(Raw<uint64_t>());
    const std::string_view text = in_.substr(at_, size);
    at_ += size;
    return text;
  }
  bool Flag() { return in_[at_++] == '1'; }
  // The attributes, as views into the record.
  void Attributes(std::vector<AttributeView>& out) {
    out.clear();
    for (auto count = Raw<uint64_t>(); count > 0; --count) {
      AttributeView view;
      view.name = Text();
      view.isText = Flag();
      view.number = Raw<double>();
      view.text = Text();
      out.push_back(view);
    }
  }

 private:
  template <typename T>
  T Raw() {
    T value;
    std::memcpy(&value, in_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string_view in_;
  std::size_t at_ = 0;
};

void FlattenStream(const zohost::Stream& stream, std::string& out);
// An entry, or a listed name without one (entry null).
void FlattenEntry(const std::string& name, const zohost::Entry* entry, std::string& out);
void FlattenObject(const std::string& name, const zohost::AttributeMap& attributes, std::string& out);

}  // namespace opcost::internal
