// The registry of live projects: objects the module opens with a user
// instance (database handles, the simulator case) find their project here.
#include <unordered_map>

#include "zohost/services.h"

namespace zohost {
namespace {
std::unordered_map<uint32_t, CzoProject*>& Projects() {
  static std::unordered_map<uint32_t, CzoProject*> projects;
  return projects;
}
}  // namespace

CzoProject* FindProject(uint32_t userInstance) {
  auto found = Projects().find(userInstance);
  return found == Projects().end() ? nullptr : found->second;
}

// The latest project opened with a user instance is the one it names.
void RegisterProject(uint32_t userInstance, CzoProject* project) { Projects()[userInstance] = project; }

void UnregisterProject(uint32_t userInstance, CzoProject* project) {
  auto found = Projects().find(userInstance);
  if (found != Projects().end() && found->second == project) Projects().erase(found);
}

}  // namespace zohost
