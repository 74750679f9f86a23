/*
 * Packs an attribute map into a byte string and unpacks it, checking every field. Each attribute
 * is written as a varint-length name, one kind byte, eight little-endian bytes of the double for
 * numbers only, then a varint-length text, which is the text of a text value or the units of a
 * number. Unpacking counts the attributes first to reserve room, then reads them again and returns
 * a problem with the offending name.
 */
#include "store_packed_attributes.h"

#include <cstdint>
#include <cstring>

namespace opcost::internal {
namespace {

constexpr unsigned char kNumber = 0;
constexpr unsigned char kText = 1;

// Seven bits per byte, low bits first, with the high bit set on all but the last: 300 gives 0xAC
// 0x02.
void PutVarint(uint64_t n, std::string& out) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

void PutText(std::string_view text, std::string& out) {
  PutVarint(text.size(), out);
  out.append(text);
}

// Reads a packing front to back; every read checks that the bytes are there.
class Unpacker {
 public:
  explicit Unpacker(std::string_view in) : in_(in) {}
  bool AtEnd() const { return at_ == in_.size(); }

  bool Varint(uint64_t& n) {
    n = 0;
    // At most ten bytes are read, and a tenth byte with its high bit still set fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == in_.size()) return false;
      const auto byte = static_cast<unsigned char>(in_[at_++]);
      n |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;  // longer than any 64-bit length
  }
  bool Text(std::string_view& text) {
    uint64_t size = 0;
    // The size is compared with the bytes left rather than added to at_, so a huge size cannot
    // overflow the position.
    if (!Varint(size) || size > in_.size() - at_) return false;
    text = in_.substr(at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  bool Byte(unsigned char& byte) {
    if (at_ == in_.size()) return false;
    byte = static_cast<unsigned char>(in_[at_++]);
    return true;
  }
  bool Number(double& n) {
    if (in_.size() - at_ < 8) return false;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(in_[at_ + i])) << (8 * i);
    at_ += 8;
    std::memcpy(&n, &bits, sizeof n);
    return true;
  }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

// Counts the attributes of a packing, or gives 0 when it is cut short.
std::size_t Count(std::string_view packed) {
  Unpacker in(packed);
  std::size_t count = 0;
  std::string_view text;
  unsigned char kind = 0;
  double number = 0;
  while (!in.AtEnd()) {
    // Only the shape is checked here: any kind other than kNumber skips the eight number bytes.
    if (!in.Text(text) || !in.Byte(kind) || (kind == kNumber && !in.Number(number)) || !in.Text(text)) return 0;
    ++count;
  }
  return count;
}

}  // namespace

void PackAttributes(const zohost::AttributeMap& attributes, std::string& out) {
  out.clear();
  for (const auto& [name, value] : attributes.Items()) {
    PutText(name, out);
    out.push_back(static_cast<char>(value.isText ? kText : kNumber));
    if (!value.isText) {
      uint64_t bits;
      std::memcpy(&bits, &value.number, sizeof bits);
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    }
    PutText(value.text, out);
  }
}

PackingProblem UnpackAttributes(std::string_view packed, zohost::AttributeMap& out, std::size_t extra) {
  // When the packing is cut short, Count gives 0, so only extra is reserved and the loop below
  // reports the problem.
  out.Reserve(Count(packed) + extra);
  Unpacker in(packed);
  std::string_view last;
  // first skips the order check on the first attribute, when last is still empty.
  for (bool first = true; !in.AtEnd(); first = false) {
    std::string_view name, text;
    unsigned char kind = 0;
    double number = 0;
    if (!in.Text(name) || !in.Byte(kind)) return {"cut short", {}};
    if (kind != kNumber && kind != kText) return {"of no known kind", name};
    if ((kind == kNumber && !in.Number(number)) || !in.Text(text)) return {"cut short", {}};
    // Names must strictly increase, so a repeated name fails as well as a descending one.
    if (!first && !(last < name)) return {"out of order or repeated", name};
    if (name.find('\0') != std::string_view::npos) return {"a NUL byte in the name", name};
    if (text.find('\0') != std::string_view::npos)
      return {kind == kText ? "a NUL byte in the text" : "a NUL byte in the units", name};
    out.Set(name, kind == kText ? zohost::Value::Text(std::string(text)) : zohost::Value::Number(number, std::string(text)));
    last = name;
  }
  // An empty packing returns no problem and sets nothing.
  return {};
}

}  // namespace opcost::internal
