// Process-wide host services that host applications configure: the message
// sink, the install registry, the system databases and the unit warnings.
//
// Threads: the host layer keeps process-wide state (these services, the
// project registry, the units caches). A host application runs one cost run
// at a time per process and configures these services only while no run is
// under way; any thread may do either, one at a time. Nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zo_export.h"
#include "zohost/model.h"

class CzoProject;

namespace zohost {

// Where m_printf's texts go. The default sink writes each text to standard
// error on a line of its own. A sink may take the text alone, or the whole
// message: the format the caller passed, by which a host can tell one kind
// of message from another whatever its arguments, and the text.
struct Message {
  const char* format;
  const std::string& text;
};
using MessageSink = std::function<void(const std::string&)>;
using FullMessageSink = std::function<void(const Message&)>;
ZO_HOST_API void SetMessageSink(MessageSink sink);
ZO_HOST_API void SetMessageSink(FullMessageSink sink);
// Back to the default sink.
ZO_HOST_API void SetMessageSink(std::nullptr_t);

// The install registry read by VkeRegGetInstallDir.
ZO_HOST_API void SetInstallDir(const std::string& key, const std::string& directory);
ZO_HOST_API void ClearInstallDir(const std::string& key);

// System databases by path. A path is compared after "\\" becomes "/" and
// repeated or trailing separators go, so "C:\\sys\\QJPROP" and "C:/sys/QJPROP/"
// name one database. A path that is not registered is handed to the loader,
// whose result (when not null) is kept for later lookups.
using SystemDatabaseLoader = std::function<std::shared_ptr<const SystemDatabase>(const std::string& path)>;
ZO_HOST_API void SetSystemDatabaseLoader(SystemDatabaseLoader loader);
ZO_HOST_API void RegisterSystemDatabase(const std::string& path, std::shared_ptr<const SystemDatabase> db);
ZO_HOST_API void ClearSystemDatabases();
ZO_HOST_API std::shared_ptr<const SystemDatabase> FindSystemDatabase(const std::string& path);
ZO_HOST_API std::string NormaliseSystemPath(const std::string& path);

// Unit conversions that could not be made, kept for the host application to
// show; TakeUnitWarnings hands them over and forgets them.
ZO_HOST_API std::vector<std::string> TakeUnitWarnings();
void AddUnitWarning(std::string warning);

// The registry of live projects by user instance.
ZO_HOST_API CzoProject* FindProject(uint32_t userInstance);
void RegisterProject(uint32_t userInstance, CzoProject* project);
void UnregisterProject(uint32_t userInstance, CzoProject* project);

}  // namespace zohost
