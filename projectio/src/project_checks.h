// What a project must be to be saved, in either format: the entry classes
// a store keeps, stream classes without repeats or loops, and no text that
// a reader would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "op_cost_names.h"
#include "zohost/model.h"

namespace opcost::internal {

constexpr uint32_t kRawMaterials = OP_COST_RAW_MATERIALS;
constexpr uint32_t kProducts = OP_COST_PRODUCTS;
inline bool IsEntryClass(uint32_t entryClass) { return entryClass == kRawMaterials || entryClass == kProducts; }

// A project's operating hours per year: more than 0 and at most the hours
// of a leap year.
constexpr double kMaxHoursPerYear = 8784;
inline bool IsHoursPerYear(double hours) { return hours > 0 && hours <= kMaxHoursPerYear; }
// What a value outside that range is told, for messages: "X is not ...".
constexpr const char* kHoursPerYearRange = "more than 0 and at most 8784 (the hours of a leap year)";

// The first problem of a stream class: a repeated name, a parent that names
// no stream of the class, or a parent chain that loops. index is the
// stream's place in StreamClass::streams.
struct StreamProblem {
  std::size_t index;
  std::string what;
};
std::optional<StreamProblem> FindStreamProblem(uint32_t streamClass, const zohost::StreamClass& streams);

// A number in a message, in the fewest digits that read back as it ("nan",
// "inf" as printf writes them).
std::string ShownNumber(double n);

// A run adds two attributes to every entry: readers make room for them as
// an entry is read, so that the run moves nothing and a large project's
// entries do not each leave a smaller block behind.
constexpr std::size_t kRoomForRunResults = 2;

// A ProjectError "<target>: cannot save: ..." when the project holds what
// neither format can express and a reader would refuse.
void CheckSavable(const zohost::ProjectData& project, const std::string& target);
// The same, with the stream classes for which checked(class) is true taken
// as checked already (a session's classes that are as it read them).
void CheckSavable(const zohost::ProjectData& project, const std::string& target,
                  const std::function<bool(uint32_t)>& checked);

// A configuration's names as saved: names without text (only programmatic
// hosts make them) and repeats of a name are left out.
std::vector<const std::string*> SavedNames(const zohost::Configuration& configuration);

}  // namespace opcost::internal
