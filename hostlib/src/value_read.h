// Copying attribute values out to callers' buffers without ever cutting a
// text: a text that does not fit fails the read and leaves every output as
// it was.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "zohost/model.h"

namespace zohost {

inline bool CopyOut(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || text.size() >= size) return false;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

inline int ReadText(const Value* value, char* text, std::size_t size) {
  if (value == nullptr || !value->isText) return 0;
  return CopyOut(value->text, text, size) ? 1 : 0;
}

inline int ReadNumber(const Value* value, double& number, char* units, std::size_t size) {
  if (value == nullptr || value->isText) return 0;
  if (!CopyOut(value->text, units, size)) return 0;
  number = value->number;
  return 1;
}

}  // namespace zohost
