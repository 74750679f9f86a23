// The project's objects as the module opens them: project, database handle,
// generic objects, entry configurations, entries, streams, the simulator
// case and system objects.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "value_read.h"
#include "zoapi.h"
#include "zohost/host_objects.h"
#include "zohost/model.h"
#include "zohost/run_record.h"
#include "zohost/services.h"

using zohost::ProjectData;

namespace {
// Null when no project is registered under the user instance, so every object opened with an
// unknown instance stays invalid.
ProjectData* ProjectOf(uint32_t userInstance) {
  CzoProject* project = zohost::FindProject(userInstance);
  return project ? &zohost::HostAccess::Data(*project) : nullptr;
}

// A null name or an unknown project gives null before any lookup; otherwise the name must match a
// key of the project's databases exactly.
zohost::Database* DatabaseOf(uint32_t userInstance, const char* name) {
  ProjectData* data = ProjectOf(userInstance);
  if (data == nullptr || name == nullptr) return nullptr;
  auto found = data->databases.find(name);
  return found == data->databases.end() ? nullptr : &found->second;
}
}  // namespace

// --- project -------------------------------------------------------------

CzoProject::CzoProject(std::shared_ptr<ProjectData> data) : data_(std::move(data)) {
  // A project made without data gets an empty one, so data_ is never null and the accessors and
  // destructor use it without a test.
  if (!data_) data_ = std::make_shared<ProjectData>();
  // Registered under its data's user instance, which is how FindProject maps the module's instance
  // numbers back to this project.
  zohost::RegisterProject(data_->userInstance, this);
}

CzoProject::~CzoProject() { zohost::UnregisterProject(data_->userInstance, this); }

int CzoProject::IsValid() const { return data_->valid ? 1 : 0; }
uint32_t CzoProject::UserInstance() const { return data_->userInstance; }
const char* CzoProject::SimCaseText(int index) const {
  // Only 0 and 1 name texts; any other index gives an empty string rather than reading past the
  // pair.
  if (index < 0 || index > 1) return "";
  return data_->simulatorCase.texts[index].c_str();
}
namespace zohost {
std::unique_ptr<CzoProject> MakeProject(std::shared_ptr<ProjectData> data) {
  return HostAccess::NewProject(std::move(data));
}
}  // namespace zohost

// --- object database ------------------------------------------------------

CzoODB::CzoODB(uint32_t userInstance, const char* databaseName, int /*flags*/)
    : userInstance_(userInstance),
      name_(new std::string(databaseName ? databaseName : "")),
      exists_(DatabaseOf(userInstance, databaseName) != nullptr ? 1 : 0) {}
CzoODB::~CzoODB() { delete name_; }
// Fixed when the handle is made: a database added to the project later is not seen by this handle.
int CzoODB::Exists() const { return exists_; }
const char* CzoODB::DB() const { return name_->c_str(); }
uint32_t CzoODB::UserInstance() const { return userInstance_; }

CzoGenericObject::CzoGenericObject(uint32_t userInstance, const char* db, const char* objectName,
                                   int create, const void* /*reserved*/, int /*flags*/) {
  zohost::Database* database = DatabaseOf(userInstance, db);
  // A null or empty object name leaves both pointers null, so the object reads as absent.
  if (database == nullptr || objectName == nullptr || *objectName == '\0') return;
  zohost::AttributeMap* object = database->Find(objectName);
  // A missing object is made only when create is exactly 1 and the database accepts new objects;
  // otherwise it stays absent.
  if (object == nullptr && create == 1 && database->acceptsNewObjects) object = &database->Add(objectName);
  attributes_ = writable_ = object;
}

// Returns 0 for an object that could not be opened; otherwise empties it and, when recording,
// starts a new run in the record.
int CzoGenericObject::DeleteSlots() {
  if (writable_ == nullptr) return 0;
  writable_->Clear();
  // Only a cost run empties its summary object, once, as it starts.
  if (zohost::record::On()) zohost::record::RunStarted();
  return 1;
}

// --- entries --------------------------------------------------------------

CzoProjectConfig::CzoProjectConfig(zohost::AttributeMap* attributes, bool valid) {
  // An invalid entry keeps null pointers and so reads and writes as absent.
  if (valid) attributes_ = writable_ = attributes;
}

CzoProjectStreamsConfig::CzoProjectStreamsConfig(const CzoProject* project, uint32_t entryClass,
                                                 int /*flags*/)
    : configuration_(nullptr), entryClass_(entryClass) {
  if (project == nullptr) return;
  auto& configurations = zohost::HostAccess::Data(*project).configurations;
  auto found = configurations.find(entryClass);
  // A configuration not marked valid is treated as missing, so IsValid gives 0 and GetEntries
  // hands back an empty list.
  if (found != configurations.end() && found->second.valid) configuration_ = &found->second;
}

CzoProjectStreamsConfig::~CzoProjectStreamsConfig() = default;

int CzoProjectStreamsConfig::IsValid() const { return configuration_ != nullptr ? 1 : 0; }

int CzoProjectStreamsConfig::GetEntries(CStrList* list, const void*, const void*) const {
  if (list == nullptr) return 0;
  // Cleared before the validity check, so a failed call never leaves earlier names in the caller's
  // list.
  list->Clear();
  if (configuration_ == nullptr) return 0;
  // Room for every name first, then one item per name in the configuration's order; a null name is
  // appended as null.
  zohost::HostAccess::Reserve(*list, configuration_->names.size());
  for (const auto& name : configuration_->names) list->Append(name ? name->c_str() : nullptr);
  return 1;
}

CzoProjectConfig* CzoProjectStreamsConfig::InstantiateEntry(const char* name) const {
  if (configuration_ == nullptr || name == nullptr) return nullptr;
  auto found = configuration_->entries.find(name);
  if (found == configuration_->entries.end()) return nullptr;
  // Recorded before the entry object is made, with the map's own key and attributes, so the events
  // that follow go on this entry until the next one is instantiated.
  if (zohost::record::On()) zohost::record::EntryInstantiated(entryClass_, &found->first, &found->second.attributes);
  return zohost::HostAccess::NewEntry(&found->second.attributes, found->second.valid);
}

// --- streams --------------------------------------------------------------

CzoStream::CzoStream(const char* streamName, uint32_t streamClass, const CzoProject* project,
                     int /*flags*/) {
  // A null name or project, or an unknown stream class, leaves the stream unopened; every read
  // from it then gives 0.
  if (streamName == nullptr || project == nullptr) return;
  auto& classes = zohost::HostAccess::Data(*project).streamClasses;
  auto found = classes.find(streamClass);
  if (found == classes.end()) return;
  streamClass_ = &found->second;
  // Find tries the last stream found and the one after it before the index, so opening streams in
  // class order avoids a hash.
  stream_ = streamClass_->Find(streamName);
  if (stream_ != nullptr) attributes_ = &stream_->attributes;
  // Only streams that exist are recorded as opened.
  if (stream_ != nullptr && zohost::record::On()) zohost::record::StreamOpened(streamName, streamClass);
}

int CzoStream::GetValueWithInheritance(const char* name, double& number, char* units,
                                       std::size_t unitsSize, const void* /*reserved*/) const {
  if (stream_ == nullptr || name == nullptr) return 0;
  // A chain longer than the class has streams must loop; stop there.
  std::size_t steps = streamClass_->streams.size();
  for (const zohost::Stream* s = stream_; s != nullptr && steps-- > 0;) {
    if (const zohost::Value* value = s->attributes.Find(name)) {
      if (zohost::record::On()) zohost::record::StreamRead(name, value);
      // The nearest stream holding the attribute answers; its parents are not asked, whatever
      // ReadNumber makes of the value.
      return zohost::ReadNumber(value, number, units, unitsSize);
    }
    // A parent name that is not in the class ends the chain as if there were none.
    s = s->parent.empty() ? nullptr : streamClass_->Find(s->parent);
  }
  // A miss is recorded once for the whole chain, with no value.
  if (zohost::record::On()) zohost::record::StreamRead(name, nullptr);
  return 0;
}

// --- simulator case -------------------------------------------------------

CzoSimCase::CzoSimCase(uint32_t userInstance, const char* /*kind*/, const char* text1,
                       const char* text2, int /*flags*/, int simulatorType) {
  ProjectData* data = ProjectOf(userInstance);
  // Only process simulator cases are served; any other type leaves the case invalid.
  if (data == nullptr || simulatorType != ZO_SIMULATOR_PROCESS) return;
  const zohost::SimulatorCase& simCase = data->simulatorCase;
  // The case is named by the project's texts with the second one first.
  if (simCase.present && text1 && text2 && simCase.texts[1] == text1 && simCase.texts[0] == text2)
    case_ = &simCase;
}

int CzoSimCase::IsValid() const { return case_ != nullptr ? 1 : 0; }

// Keys are views into the case's own object names, so the index is only good while that
// SimulatorCase keeps its objects unchanged.
struct CzoSimCase::ObjectIndex {
  std::unordered_map<std::string_view, const zohost::SimCaseObjectData*> byName;
};

// The index is made lazily by FindObject and owned by this case.
CzoSimCase::~CzoSimCase() { delete index_; }

namespace zohost {
const SimCaseObjectData* HostAccess::FindObject(const CzoSimCase& simCase, const char* name) {
  const SimulatorCase* data = simCase.case_;
  if (data == nullptr || name == nullptr) return nullptr;
  // A report asks for an object per entry: past a few, every object is
  // indexed once by a hash of its name rather than searched for in the
  // sorted map, name by name.
  constexpr std::size_t kLookupsBeforeIndex = 16;
  // Lookups 1 to 16 search the sorted map; the 17th builds the index and every later one hashes,
  // and lookups_ stops counting once the index exists.
  if (simCase.index_ == nullptr && ++simCase.lookups_ > kLookupsBeforeIndex) {
    auto index = std::make_unique<CzoSimCase::ObjectIndex>();
    index->byName.reserve(data->objects.size());
    for (const auto& [objectName, object] : data->objects) index->byName.emplace(objectName, &object);
    // Released only once full, so a throw while filling it leaves index_ null and a later lookup
    // builds it again.
    simCase.index_ = index.release();
  }
  if (simCase.index_ != nullptr) {
    auto found = simCase.index_->byName.find(name);
    return found == simCase.index_->byName.end() ? nullptr : found->second;
  }
  auto found = data->objects.find(name);
  return found == data->objects.end() ? nullptr : &found->second;
}
}  // namespace zohost

CzoSimCaseObject::CzoSimCaseObject(const char* name, uint32_t objectType, const CzoSimCase* simCase,
                                   int /*flags*/) {
  if (name == nullptr || simCase == nullptr) return;
  const zohost::SimCaseObjectData* found = zohost::HostAccess::FindObject(*simCase, name);
  // An object of another type under the same name is treated as absent.
  if (found != nullptr && found->type == objectType) object_ = found;
}

int CzoSimCaseObject::IsValid() const { return object_ != nullptr ? 1 : 0; }

// Returns 0 and leaves name as it was when no object was found.
int CzoSimCaseObject::BaseDisplayName(CzoString& name) const {
  if (object_ == nullptr) return 0;
  name.Assign(object_->displayName.c_str());
  return 1;
}

// --- system objects -------------------------------------------------------

CzoSysGenericObject::CzoSysGenericObject(uint32_t /*userInstance*/, const char* path,
                                         const char* objectName, int /*flags*/,
                                         const void* /*reserved*/) {
  if (path == nullptr) return;
  // An unregistered path may go to the configured loader; the shared pointer keeps the database
  // alive with this object, so attributes_ stays valid.
  database_ = zohost::FindSystemDatabase(path);
  if (!database_ || objectName == nullptr) return;
  auto found = database_->objects.find(objectName);
  if (found != database_->objects.end()) attributes_ = &found->second;
}

// Valid says the database was found, Exists that the named object is in it, so a valid object may
// still not exist.
int CzoSysGenericObject::IsValid() const { return database_ != nullptr ? 1 : 0; }
int CzoSysGenericObject::Exists() const { return attributes_ != nullptr ? 1 : 0; }
