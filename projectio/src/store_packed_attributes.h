// An object's attributes packed into one BLOB: how a store from schema
// version 3 on keeps them, one value in the object's own row instead of a
// row per attribute. Sorted by name, each name once; per attribute:
//   varint   length of the name, then the name's bytes
//   byte     0: a number, 1: a text
//   8 bytes  a number's IEEE-754 binary64 bits, little-endian (NaN and -0
//            kept as they are); absent for a text
//   varint   length of the text (a number's units), then its bytes
// A varint is LEB128: 7 bits a byte, low bits first, the high bit set on
// every byte but the last.
#pragma once

#include <string>
#include <string_view>

#include "zohost/model.h"

namespace opcost::internal {

// Replaces out with the packed attributes.
void PackAttributes(const zohost::AttributeMap& attributes, std::string& out);

// What is wrong with a blob that is not a packing of attributes: what, and
// the attribute it is about (empty when none is).
struct PackingProblem {
  std::string what;  // "" when nothing is wrong
  std::string_view attribute;
};

// Adds the packed attributes to an empty map, with room for extra more.
// A blob cut short, a kind that is none, names out of order or repeated, or
// a NUL byte in a name or a text is a problem: the map then holds what was
// read before it.
PackingProblem UnpackAttributes(std::string_view packed, zohost::AttributeMap& out, std::size_t extra);

}  // namespace opcost::internal
