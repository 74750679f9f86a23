// How the host layer, and host applications, build the host objects the
// module sees over the host layer's own data. The module never includes
// this header: it knows the objects only by the interface in zoapi.h.
//
// Threads: as for the rest of the host layer, one cost run at a time per
// process (see zohost/services.h).
#pragma once

#include <memory>

#include "zo_export.h"
#include "zoapi.h"
#include "zohost/model.h"

namespace zohost {

// The host project over data; registered under its user instance while it
// lives.
ZO_HOST_API std::unique_ptr<CzoProject> MakeProject(std::shared_ptr<ProjectData> data);

// The host layer's way into the objects' private parts.
struct HostAccess {
  static ProjectData& Data(const CzoProject& project) { return *project.data_; }
  static const SimulatorCase* Data(const CzoSimCase& simCase) { return simCase.case_; }
  // The object of the case called name, or null.
  static const SimCaseObjectData* FindObject(const CzoSimCase& simCase, const char* name);
  static CzoProjectConfig* NewEntry(AttributeMap* attributes, bool valid) {
    return new CzoProjectConfig(attributes, valid);
  }
  // Room for count items in list, so that filling it does not reallocate.
  static void Reserve(CStrList& list, std::size_t count);
  static std::unique_ptr<CzoProject> NewProject(std::shared_ptr<ProjectData> data) {
    return std::unique_ptr<CzoProject>(new CzoProject(std::move(data)));
  }
};

}  // namespace zohost
