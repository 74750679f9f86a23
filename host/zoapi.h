// Host object database interface (zoapi, zobsob, Zolista): projects, object
// databases, entries, streams, the simulator case, system databases and
// string lists, as the op_cost module calls them.
//
// Texts pass as NUL-terminated 8-bit strings. Every getter that copies a
// text out learns the size of the caller's buffer: a text that does not fit
// fails the read and leaves the buffer untouched, it is never cut short.
// A failed GetValue leaves all of its outputs untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zo_export.h"

// The host layer's own types stay behind these classes: they appear only
// in private members, which the host layer reaches through HostAccess
// (zohost/host_objects.h). The module sees the interface below and nothing
// more.
namespace zohost {
struct HostAccess;
class AttributeMap;
struct ProjectData;
struct Stream;
struct StreamClass;
struct Configuration;
struct SimulatorCase;
struct SimCaseObjectData;
struct SystemDatabase;
}  // namespace zohost

enum ZO_SIMULATOR_TYPE : int { ZO_SIMULATOR_PROCESS = 4 };

class CzoSlot;

// Ordered list of texts; an item may be null (a name the host cannot give).
class ZO_HOST_API CStrList {
 public:
  CStrList();
  ~CStrList();
  CStrList(const CStrList&) = delete;
  CStrList& operator=(const CStrList&) = delete;

  int GetLength() const;
  // The text at index, or null for a null item or an index out of range.
  const char* GetTextAt(int index, const void* reserved) const;
  int IsMember(const char* text) const;
  // Removes the first item equal to text; 0 when there is none.
  int Delete(const char* text);
  int Prepend(const char* text, int flags);
  int Append(const char* text);
  void Clear();

  struct Item;

 private:
  friend struct zohost::HostAccess;
  std::vector<Item>* items_;
};

// A host string, filled by getters such as CzoSimCaseObject::BaseDisplayName.
class ZO_HOST_API CzoString {
 public:
  explicit CzoString(const char* text);
  ~CzoString();
  CzoString(const CzoString&) = delete;
  CzoString& operator=(const CzoString&) = delete;

  // Non-zero when the text is empty or holds only blanks.
  int IsBlank() const;
  const char* Text() const;
  void Assign(const char* text);

 private:
  std::string* text_;
};

// One attribute value of either kind, as GetValue places it.
class ZO_HOST_API CzoSlot {
 public:
  CzoSlot(const char* name, int slotType);
  ~CzoSlot();
  CzoSlot(const CzoSlot&) = delete;
  CzoSlot& operator=(const CzoSlot&) = delete;

  int IsValid() const;
  int IsText() const;
  const char* Text() const;  // "" unless the slot holds a text
  double Number() const;     // 0 unless the slot holds a number
  const char* Units() const;

  void SetText(const char* text);
  void SetNumber(double number, const char* units);
  void Reset();

 private:
  struct State;
  State* state_;
};

// The project the host hands to the module. A host application builds it
// over its project data (zohost::MakeProject); while it lives, its user
// instance finds it in the host's registry.
class ZO_HOST_API CzoProject {
 public:
  ~CzoProject();
  CzoProject(const CzoProject&) = delete;
  CzoProject& operator=(const CzoProject&) = delete;

  int IsValid() const;
  uint32_t UserInstance() const;
  // The two texts that name the project's simulator case, index 0 and 1,
  // in the order the project keeps them; "" when there is none.
  const char* SimCaseText(int index) const;

 private:
  friend struct zohost::HostAccess;
  explicit CzoProject(std::shared_ptr<zohost::ProjectData> data);
  std::shared_ptr<zohost::ProjectData> data_;
};

// Shared GetValue/SetValue of entries, generic objects, system objects and
// streams.
class ZO_HOST_API CzoValueObject {
 public:
  virtual ~CzoValueObject();
  CzoValueObject(const CzoValueObject&) = delete;
  CzoValueObject& operator=(const CzoValueObject&) = delete;

  virtual int IsValid() const;

  int GetValue(const char* name, char* text, std::size_t textSize) const;
  int GetValue(const char* name, double& number, char* units, std::size_t unitsSize) const;
  int GetValue(const char* name, CzoSlot* slot) const;
  template <std::size_t N>
  int GetValue(const char* name, char (&text)[N]) const {
    return GetValue(name, text, N);
  }
  template <std::size_t N>
  int GetValue(const char* name, double& number, char (&units)[N]) const {
    return GetValue(name, number, units, N);
  }

  int SetValue(const char* name, const char* text, int flags);
  int SetValue(const char* name, double number, const char* units, int flags);

 protected:
  CzoValueObject() = default;
  // Null when the object is not valid; read-only objects leave writable_ null.
  const zohost::AttributeMap* attributes_ = nullptr;
  zohost::AttributeMap* writable_ = nullptr;
};

// An object database of a project, found by the project's user instance.
class ZO_HOST_API CzoODB {
 public:
  CzoODB(uint32_t userInstance, const char* databaseName, int flags);
  ~CzoODB();
  CzoODB(const CzoODB&) = delete;
  CzoODB& operator=(const CzoODB&) = delete;

  int Exists() const;
  const char* DB() const;
  uint32_t UserInstance() const;

 private:
  uint32_t userInstance_;
  std::string* name_;
  int exists_;
};

// A named object of an object database; created when missing if create is 1.
class ZO_HOST_API CzoGenericObject : public CzoValueObject {
 public:
  CzoGenericObject(uint32_t userInstance, const char* db, const char* objectName, int create,
                   const void* reserved, int flags);
  // Removes every attribute of the object.
  int DeleteSlots();
};

// One configured entry (raw material or product), made by
// CzoProjectStreamsConfig::InstantiateEntry.
class ZO_HOST_API CzoProjectConfig : public CzoValueObject {
 private:
  friend struct zohost::HostAccess;
  CzoProjectConfig(zohost::AttributeMap* attributes, bool valid);
};

// The entry configuration of one entry class of a project.
class ZO_HOST_API CzoProjectStreamsConfig {
 public:
  CzoProjectStreamsConfig(const CzoProject* project, uint32_t entryClass, int flags);
  ~CzoProjectStreamsConfig();
  CzoProjectStreamsConfig(const CzoProjectStreamsConfig&) = delete;
  CzoProjectStreamsConfig& operator=(const CzoProjectStreamsConfig&) = delete;

  int IsValid() const;
  // Fills list with the entry names in configuration order (nothing when
  // the configuration is not valid).
  int GetEntries(CStrList* list, const void* reserved1, const void* reserved2) const;
  // A new entry object that the caller owns, or null when the name lists no
  // entry (or the configuration is not valid).
  CzoProjectConfig* InstantiateEntry(const char* name) const;

 private:
  zohost::Configuration* configuration_;
  uint32_t entryClass_;
};

// A process stream of one stream class.
class ZO_HOST_API CzoStream : public CzoValueObject {
 public:
  CzoStream(const char* streamName, uint32_t streamClass, const CzoProject* project, int flags);

  // Reads a number from the stream or, when the stream does not define it,
  // from the nearest ancestor along its parent chain.
  int GetValueWithInheritance(const char* name, double& number, char* units, std::size_t unitsSize,
                              const void* reserved) const;
  template <std::size_t N>
  int GetValueWithInheritance(const char* name, double& number, char (&units)[N],
                              const void* reserved) const {
    return GetValueWithInheritance(name, number, units, N, reserved);
  }

 private:
  const zohost::StreamClass* streamClass_ = nullptr;
  const zohost::Stream* stream_ = nullptr;
};

// The project's simulator case, found by user instance and its two texts.
class ZO_HOST_API CzoSimCase {
 public:
  CzoSimCase(uint32_t userInstance, const char* kind, const char* text1, const char* text2,
             int flags, int simulatorType);
  ~CzoSimCase();
  CzoSimCase(const CzoSimCase&) = delete;
  CzoSimCase& operator=(const CzoSimCase&) = delete;
  int IsValid() const;

 private:
  friend struct zohost::HostAccess;
  const zohost::SimulatorCase* case_ = nullptr;
  // The case's objects by name, made once the case has been asked for
  // more than a few of them.
  struct ObjectIndex;
  mutable ObjectIndex* index_ = nullptr;
  mutable std::size_t lookups_ = 0;
};

// An object of the simulator case, by name and object type.
class ZO_HOST_API CzoSimCaseObject {
 public:
  CzoSimCaseObject(const char* name, uint32_t objectType, const CzoSimCase* simCase, int flags);
  int IsValid() const;
  int BaseDisplayName(CzoString& name) const;

 private:
  const zohost::SimCaseObjectData* object_ = nullptr;
};

// An object of a system database, found by the database's path.
class ZO_HOST_API CzoSysGenericObject : public CzoValueObject {
 public:
  CzoSysGenericObject(uint32_t userInstance, const char* path, const char* objectName, int flags,
                      const void* reserved);
  int IsValid() const override;
  int Exists() const;

 private:
  std::shared_ptr<const zohost::SystemDatabase> database_;
};
