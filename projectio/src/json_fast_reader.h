// The fast path of reading a project file: simdjson's On-Demand parser
// walks the text and builds the host's model directly, with no document in
// between. It takes only files it can read exactly as the strict reader
// (json_reader.cpp) does and declines everything else, so that the strict
// reader, given the same text, either builds the very same project or
// refuses the file with its own message. Builds without simdjson (the
// Windows cross-build) have no fast path.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "zohost/model.h"

namespace opcost::internal {

// Whether this build has the fast path.
bool HasFastProjectReader();

// Bytes that must be readable (any value) after the end of a text given to
// FastParseProjectJson.
std::size_t FastReaderPadding();

// The project in text, or nullptr when the fast path declines it: a file
// that is not a valid project file, or one it does not read (then the
// strict reader decides). text.data() + text.size() must be followed by
// FastReaderPadding() readable bytes.
// With released, the pages of a large text are given back to the system as
// they are read (the text reads as zeros there afterwards), and *released
// says whether any were: a declined text must then be read again.
std::shared_ptr<zohost::ProjectData> FastParseProjectJson(std::string_view text, bool* released = nullptr);

// The strict reader alone (nlohmann's parser): what decides every file the
// fast path declines, and what the differential tests compare it with.
std::shared_ptr<zohost::ProjectData> StrictParseProjectJson(std::string_view text, const std::string& sourceName);

}  // namespace opcost::internal
