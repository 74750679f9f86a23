// Units service (unit32): converts a number between two units texts.
#pragma once

#include <cstddef>

#include "zo_export.h"

// Converts *in from fromUnits to toUnits and stores the result in *out (the
// two may point to the same double). When the conversion cannot be made
// (unknown unit, dimensions that differ, empty text) *out is left unchanged,
// the reason is written into message (never beyond messageSize bytes) and
// the result is 0; on success message is emptied and the result is 1.
// option and mode are accepted for the host's other callers and not read.
ZO_HOST_API int units_adjust(const char* fromUnits, const char* toUnits, const double* in,
                             double* out, char* message, std::size_t messageSize,
                             const char* option, const char* mode);

template <std::size_t N>
int units_adjust(const char* fromUnits, const char* toUnits, const double* in, double* out,
                 char (&message)[N], const char* option, const char* mode) {
  return units_adjust(fromUnits, toUnits, in, out, message, N, option, mode);
}

// Releases the units parsed since the last call.
ZO_HOST_API void units_close();
