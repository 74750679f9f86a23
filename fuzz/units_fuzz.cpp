// Fuzzes the units service: two units texts and a value, converted both
// ways, with the message buffer checked for overruns.
#include <cstdint>
#include <cstring>
#include <string>

#include "unit32.h"
#include "zohost/services.h"
#include "zohost/units_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Layout: 8 bytes of value (when there are that many), then FROM "\n" TO.
  double value = 1;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string from = text.substr(0, newline);
  const std::string to = newline == std::string::npos ? "KG" : text.substr(newline + 1);

  // A small message buffer inside a larger one: bytes past it must stay.
  char guard[64];
  std::memset(guard, 0x5A, sizeof guard);
  char* message = guard + 8;
  const std::size_t messageSize = 16;
  double converted = value;
  units_adjust(from.c_str(), to.c_str(), &converted, &converted, message, messageSize, "", "b");
  units_adjust(to.c_str(), from.c_str(), &converted, &converted, message, messageSize, "", "b");
  for (std::size_t i = 0; i < 8; ++i)
    if (guard[i] != 0x5A || guard[8 + messageSize + i] != 0x5A) __builtin_trap();
  if (std::memchr(message, '\0', messageSize) == nullptr) __builtin_trap();

  // The queries read the same texts without the run's caches.
  (void)zohost::ReadUnits(from);
  (void)zohost::ReadRate(from);
  (void)zohost::ConvertUnits(value, from, to);

  zohost::TakeUnitWarnings();
  // Now and then the cache is released, as at the end of a run.
  if (size % 7 == 0) units_close();
  return 0;
}
