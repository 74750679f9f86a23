// The project-file notation of attribute values, shared by project files
// and system data.
#pragma once

#include <string>

#include "json_document.h"
#include "zohost/model.h"

namespace opcost::internal {

// Attribute maps in the project-file notation (texts, plain numbers and
// {"value": N, "units": U}).
zohost::AttributeMap ReadAttributes(const Json& value, const JsonPath& path, const std::string& source);

}  // namespace opcost::internal
