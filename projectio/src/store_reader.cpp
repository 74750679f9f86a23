// Loading a project from a store: one query per table, each read in id
// order. From version 3 on each object's row holds its attributes, packed;
// before, the attributes table (kept in owner order) is merged onto the
// owners without lookups.
#include <cstring>
#include <limits>
#include <optional>

#include "store_internal.h"
#include "store_packed_attributes.h"

namespace opcost::internal {
namespace {

// Every problem found while loading becomes this one error, prefixed with the store's path. The
// exception leaves LoadProject, so no partly filled project is ever returned.
[[noreturn]] void Damaged(const Connection& db, const std::string& what) {
  throw ProjectError(db.Path() + ": the store is damaged (" + what + ")");
}

// Rejects what a uint32_t cannot hold: -1 and 4294967296 both throw, and what names the field in
// the message, as in "stream class -1 is out of range".
uint32_t Uint32(const Connection& db, int64_t value, const char* what) {
  if (value < 0 || value > std::numeric_limits<uint32_t>::max())
    Damaged(db, std::string(what) + " " + std::to_string(value) + " is out of range");
  return static_cast<uint32_t>(value);
}

// The caller must pass at least 8 bytes; LoadAttributes checks for exactly 8 first. Byte i fills
// bits 8i to 8i+7, so bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000, which is 1.0. Copying
// the bits instead of converting a value keeps NaN payloads and the sign of -0.
double DecodeBits(std::string_view blob) {
  uint64_t bits = 0;
  // The cast to unsigned char comes first, so a byte of 0x80 or more is not sign-extended into the
  // high bits.
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<unsigned char>(blob[i])) << (8 * i);
  double n;
  std::memcpy(&n, &bits, sizeof n);
  return n;
}

// A text as a message shows it: quoted, cut, control bytes as \u00NN.
std::string ShownText(std::string_view text) {
  std::string shown = "\"";
  for (char c : Excerpt(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      shown.push_back(c);
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    shown += "\\u00";
    shown.push_back(kHex[byte >> 4]);
    shown.push_back(kHex[byte & 0xF]);
  }
  return shown + "\"";
}

// Names and texts reach the module as C strings: one holding a NUL byte
// would be taken for a shorter one (an entry "A\0B" for the entry "A").
template <typename Place>
std::string_view NoNul(const Connection& db, std::string_view text, Place place) {
  // place is a callable, so the text naming the spot is only built when a NUL byte is actually
  // found.
  if (text.find('\0') != std::string_view::npos) Damaged(db, "a NUL byte in " + place());
  return text;
}

using Owners = std::vector<std::pair<int64_t, zohost::AttributeMap*>>;  // by id

// What a table's query adds for the attributes packed in its rows (from
// version 3 on): the column, last.
const char* PackedColumn(int64_t version) { return version >= 3 ? ", attributes" : ""; }

// Unpacks the attributes of the owner row id, column column of a row just
// stepped to.
void Unpack(const Connection& db, const Statement& row, int column, zohost::AttributeMap& into, std::size_t extra,
            const char* owner) {
  // On a problem, into keeps what was read before it, but Damaged throws at once, so the partial
  // map is never used.
  const PackingProblem problem = UnpackAttributes(row.Blob(column), into, extra);
  if (problem.what.empty()) return;
  // Column 0 is the id in every query that carries a packed column (streams, entries and
  // db_objects all select id first).
  const std::string where = std::string(owner) + " row " + std::to_string(row.Int(0));
  // An attribute view that points nowhere means the problem is with the blob as a whole, not with
  // one named attribute.
  if (problem.attribute.data() == nullptr) Damaged(db, "the attributes of " + where + " are " + problem.what);
  // 10 is the length of "a NUL byte". Such problems read as a place ("a NUL byte in the name"),
  // while the others read as a state of the attribute.
  if (problem.what.compare(0, 10, "a NUL byte") == 0)
    Damaged(db, problem.what + " of attribute " + ShownText(problem.attribute) + " of " + where);
  Damaged(db, "attribute " + ShownText(problem.attribute) + " of " + where + " is " + problem.what);
}

// The operating hours of a store from version 2 on; NULL: none given.
// Another program may have put anything there: only a number in range is
// a project's hours.
std::optional<double> HoursPerYear(const Connection& db, const Statement& header, int column) {
  // A TEXT or BLOB value is refused even when it would read as a number. Double() is only trusted
  // on the two numeric storage classes.
  switch (header.Type(column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_FLOAT:
    case SQLITE_INTEGER: break;
    default: Damaged(db, "the hours per year are not a number");
  }
  // An INTEGER column is converted, so a stored integer 6000 becomes 6000.0 before the range
  // check.
  const double hours = header.Double(column);
  if (!IsHoursPerYear(hours))
    Damaged(db, "the hours per year, " + ShownNumber(hours) + ", are not " + kHoursPerYearRange);
  return hours;
}

// Version 1 has no hours_per_year column, so its query stops at sim_text2 and hoursPerYear keeps
// the default ProjectData gives it. The schema's CHECK allows only one project row, id 1.
void LoadHeader(Connection& db, int64_t version, zohost::ProjectData& project) {
  Statement header(db, version >= 2 ? "SELECT name, user_instance, valid, sim_present, sim_text1, sim_text2, "
                                      "hours_per_year FROM project WHERE id = 1"
                                    : "SELECT name, user_instance, valid, sim_present, sim_text1, sim_text2 "
                                      "FROM project WHERE id = 1");
  if (!header.Step()) Damaged(db, "no project row");
  project.name = NoNul(db, header.TextView(0), [] { return std::string("the project's name"); });
  project.userInstance = Uint32(db, header.Int(1), "user instance");
  project.valid = header.Int(2) != 0;
  project.simulatorCase.present = header.Int(3) != 0;
  // Columns 4 and 5; the message numbers the two texts 1 and 2.
  for (int i = 0; i < 2; ++i)
    project.simulatorCase.texts[i] =
        NoNul(db, header.TextView(4 + i), [i] { return "simulator-case text " + std::to_string(i + 1); });
  if (version >= 2) project.economics.hoursPerYear = HoursPerYear(db, header, 6);

  // sim_objects is keyed by name, so names are unique and operator[] creates each object once. No
  // duplicate check is needed here.
  Statement objects(db, "SELECT name, type, display_name FROM sim_objects ORDER BY name");
  while (objects.Step()) {
    const std::string_view name = objects.TextView(0);
    NoNul(db, name, [&] { return "the name of simulator-case object " + ShownText(name); });
    zohost::SimCaseObjectData& data = project.simulatorCase.objects[std::string(name)];
    data.type = Uint32(db, objects.Int(1), "simulator object type");
    data.displayName =
        NoNul(db, objects.TextView(2), [&] { return "the display name of simulator-case object " + ShownText(name); });
  }
}

// From version 3 the packed attributes are column 4. Before that, each stream's id and attribute
// map go to owners in id order, and LoadAttributes fills them later. The pointers stored there
// must stay valid until then.
void LoadStreams(Connection& db, int64_t version, zohost::ProjectData& project, StoreIds* ids, Owners& owners) {
  Statement streams(db, ("SELECT id, class, name, parent" + std::string(PackedColumn(version)) +
                         " FROM streams ORDER BY id").c_str());
  // Streams come by id, a class's mostly together: the last class is
  // tried first.
  uint32_t lastClass = 0;
  // members doubles as a "nothing looked up yet" flag, so the initial lastClass of 0 is never
  // mistaken for a real class 0. Rows of classes 2, 2, 5, 2 look up the map three times.
  zohost::StreamClass* members = nullptr;
  std::vector<int64_t>* classIds = nullptr;
  while (streams.Step()) {
    const uint32_t streamClass = Uint32(db, streams.Int(1), "stream class");
    if (members == nullptr || streamClass != lastClass) {
      members = &project.streamClasses[streamClass];
      if (ids) classIds = &ids->streams[streamClass];
      lastClass = streamClass;
    }
    // name is moved into Add below, so the duplicate message uses stream.name instead.
    std::string name = streams.Text(2);
    const auto where = [&] { return " stream " + ShownText(name) + " of class " + std::to_string(streamClass); };
    NoNul(db, name, [&] { return "the name of" + where(); });
    NoNul(db, streams.TextView(3), [&] { return "the parent of" + where(); });
    // A size unchanged after Add is taken to mean the name was already in the class.
    const std::size_t before = members->streams.size();
    zohost::Stream& stream = members->Add(std::move(name));
    if (members->streams.size() == before) Damaged(db, "stream \"" + Excerpt(stream.name) + "\" appears twice");
    stream.parent = streams.Text(3);
    if (version >= 3)
      Unpack(db, streams, 4, stream.attributes, 0, "stream");
    else
      owners.emplace_back(streams.Int(0), &stream.attributes);
    // The ids are pushed in row order, one per stream read.
    if (classIds) classIds->push_back(streams.Int(0));
  }
}

void LoadConfigurations(Connection& db, int64_t version, zohost::ProjectData& project, StoreIds* ids,
                        Owners& owners) {
  // Configurations are read first, so every entry row can find its class below.
  Statement configurations(db, "SELECT class, valid FROM configurations");
  while (configurations.Step()) {
    const uint32_t entryClass = Uint32(db, configurations.Int(0), "entry class");
    project.configurations[entryClass].valid = configurations.Int(1) != 0;
  }
  // The counts include dangling names, so the reservation is an upper bound for entries.
  Statement counts(db, "SELECT class, count(*) FROM entries GROUP BY class");
  while (counts.Step()) {
    auto configuration = project.configurations.find(Uint32(db, counts.Int(0), "entry class"));
    // A class with entries but no configuration is skipped here; the entries loop then throws for
    // it.
    if (configuration == project.configurations.end()) continue;  // refused below
    configuration->second.names.reserve(static_cast<std::size_t>(counts.Int(1)));
    configuration->second.entries.reserve(static_cast<std::size_t>(counts.Int(1)));
  }
  Statement entries(db, ("SELECT id, class, name, has_entry, valid" + std::string(PackedColumn(version)) +
                         " FROM entries ORDER BY id").c_str());
  // Entries come by id, a class's together: the last class's containers
  // are kept at hand.
  int64_t lastClass = -1;
  zohost::Configuration* target = nullptr;
  std::vector<int64_t>* classIds = nullptr;
  std::vector<const zohost::Entry*>* classObjects = nullptr;
  while (entries.Step()) {
    // The class is only range-checked when it changes. An unchanged value equals one that has
    // already passed Uint32.
    const int64_t entryClass = entries.Int(1);
    if (target == nullptr || entryClass != lastClass) {
      auto configuration = project.configurations.find(Uint32(db, entryClass, "entry class"));
      if (configuration == project.configurations.end())
        Damaged(db, "entries of class " + std::to_string(entryClass) + " without their configuration");
      target = &configuration->second;
      if (ids) {
        classIds = &ids->entries[configuration->first];
        classObjects = &ids->entryObjects[configuration->first];
      }
      lastClass = entryClass;
    }
    NoNul(db, entries.TextView(2), [&] {
      return "the name of entry " + ShownText(entries.TextView(2)) + " of class " + std::to_string(entryClass);
    });
    const std::string& name = *target->names.emplace_back(entries.Text(2));
    if (classIds) classIds->push_back(entries.Int(0));
    // A dangling name is kept in names and in classIds. The nullptr keeps classObjects aligned
    // index for index with classIds.
    if (entries.Int(3) == 0) {  // a dangling name
      if (classObjects) classObjects->push_back(nullptr);
      continue;
    }
    zohost::Entry& entry = target->entries[name];
    if (classObjects) classObjects->push_back(&entry);
    entry.valid = entries.Int(4) != 0;
    // Entries get kRoomForRunResults extra room in their maps, for attributes added later; streams
    // and database objects get none.
    if (version >= 3)
      Unpack(db, entries, 5, entry.attributes, kRoomForRunResults, "entry");
    else
      owners.emplace_back(entries.Int(0), &entry.attributes);
  }
}

void LoadDatabases(Connection& db, int64_t version, zohost::ProjectData& project, StoreIds* ids, Owners& owners) {
  Statement databases(db, "SELECT name FROM databases");
  while (databases.Step()) {
    NoNul(db, databases.TextView(0), [&] { return "the name of database " + ShownText(databases.TextView(0)); });
    // operator[] creates the database with no objects, so a database without objects still loads.
    project.databases[databases.Text(0)];
  }
  Statement objects(db, ("SELECT id, database_name, name" + std::string(PackedColumn(version)) +
                         " FROM db_objects ORDER BY id").c_str());
  while (objects.Step()) {
    const std::string database = objects.Text(1);
    NoNul(db, database, [&] { return "the database of object row " + std::to_string(objects.Int(0)); });
    NoNul(db, objects.TextView(2), [&] {
      return "the name of object " + ShownText(objects.TextView(2)) + " of database " + ShownText(database);
    });
    auto found = project.databases.find(database);
    // An object whose database_name has no row in databases is damage, not a new database.
    if (found == project.databases.end()) Damaged(db, "objects of a missing database \"" + Excerpt(database) + "\"");
    const std::size_t before = found->second.objects.size();
    zohost::AttributeMap& attributes = found->second.Add(objects.Text(2));
    // As with streams, an unchanged object count after Add marks a repeated name.
    if (found->second.objects.size() == before) Damaged(db, "an object appears twice in \"" + Excerpt(database) + "\"");
    if (version >= 3)
      Unpack(db, objects, 3, attributes, 0, "database object");
    else
      owners.emplace_back(objects.Int(0), &attributes);
    if (ids) ids->objects[database].push_back(objects.Int(0));
  }
}

// Merges attribute rows onto their owners in one forward pass. Each owners list ascends by id,
// because its loader read ORDER BY id and appended, and the rows come sorted by owner_kind and
// then owner_id. So each cursor only moves forward. With stream ids [3, 7, 9], a row for owner 7
// moves the cursor to index 1. A row for owner 8 stops it at 9, a mismatch, and throws. Owners
// without attributes are simply passed over.
void LoadAttributes(Connection& db, const Owners (&owners)[3]) {
  Statement attributes(db,
                       "SELECT owner_kind, owner_id, name, is_text, text, number, bits FROM attributes "
                       "ORDER BY owner_kind, owner_id, name");
  std::size_t at[3] = {0, 0, 0};
  while (attributes.Step()) {
    const int64_t kind = attributes.Int(0);
    // Kinds 1, 2 and 3 index owners 0 to 2, filled by LoadStreams, LoadConfigurations and
    // LoadDatabases in that order.
    if (kind < 1 || kind > 3) Damaged(db, "an attribute of an unknown kind of owner");
    const Owners& list = owners[kind - 1];
    std::size_t& cursor = at[kind - 1];
    const int64_t owner = attributes.Int(1);
    while (cursor < list.size() && list[cursor].first < owner) ++cursor;
    if (cursor == list.size() || list[cursor].first != owner) Damaged(db, "an attribute of a missing object");
    static const char* const kOwners[] = {"stream", "entry", "database object"};
    const auto where = [&] {
      return "attribute " + ShownText(attributes.TextView(2)) + " of " + kOwners[kind - 1] + " row " +
             std::to_string(owner);
    };
    NoNul(db, attributes.TextView(2), [&] { return "the name of " + where(); });
    zohost::Value value;
    value.isText = attributes.Int(3) != 0;
    // One column holds a text value's text and a number's units.
    value.text = NoNul(db, attributes.TextView(4), [&] { return (value.isText ? "the text of " : "the units of ") + where(); });
    if (!value.isText) {
      // bits wins over number. It is filled when a REAL cannot hold the value exactly, such as NaN
      // or -0. A row with neither is damage.
      if (!attributes.IsNull(6)) {
        const std::string_view bits = attributes.Blob(6);
        if (bits.size() != 8) Damaged(db, "a number's bits are not 8 bytes");
        value.number = DecodeBits(bits);
      } else if (!attributes.IsNull(5)) {
        value.number = attributes.Double(5);
      } else {
        Damaged(db, "a number without a value");
      }
    }
    // Rows come sorted by name, so each Set appends.
    list[cursor].second->Set(attributes.TextView(2), std::move(value));
  }
}

}  // namespace

// Each loader fills its own owners list. LoadAttributes runs last because it needs all three
// lists, and the checks and MarkSaved come only once everything is read.
std::shared_ptr<zohost::ProjectData> LoadProject(Connection& db, int64_t version, StoreIds* ids) {
  auto project = std::make_shared<zohost::ProjectData>();
  Owners owners[3];  // by OwnerKind - 1
  LoadHeader(db, version, *project);
  LoadStreams(db, version, *project, ids, owners[0]);
  LoadConfigurations(db, version, *project, ids, owners[1]);
  LoadDatabases(db, version, *project, ids, owners[2]);
  // From version 3 the attributes were unpacked row by row, and the owners lists stayed empty.
  if (version < 3) LoadAttributes(db, owners);
  // What a writer would refuse, a reader does not pass on.
  for (const auto& [entryClass, configuration] : project->configurations)
    if (!IsEntryClass(entryClass)) Damaged(db, "unknown entry class " + std::to_string(entryClass));
  // Each stream class is checked by FindStreamProblem, and its first problem is reported as
  // damage.
  for (const auto& [streamClass, streams] : project->streamClasses)
    if (auto problem = FindStreamProblem(streamClass, streams)) Damaged(db, problem->what);
  // What was read is what the store holds: a session writes back the
  // objects that change from here on.
  for (auto& [streamClass, streams] : project->streamClasses)
    for (auto& stream : streams.streams) stream->attributes.MarkSaved();
  for (auto& [entryClass, configuration] : project->configurations)
    for (auto& [name, entry] : configuration.entries) entry.attributes.MarkSaved();
  for (auto& [name, database] : project->databases)
    for (auto& [objectName, attributes] : database.objects) attributes->MarkSaved();
  return project;
}

}  // namespace opcost::internal

namespace opcost {

// One read transaction: the project as one commit left it.
std::shared_ptr<zohost::ProjectData> ReadStore(const std::string& path) {
  // All queries run inside one BEGIN and COMMIT, so they see a single snapshot. ids is nullptr
  // because a plain read keeps no row ids.
  auto db = internal::OpenStore(path, internal::OpenFor::kReading, internal::kDefaultBusyTimeoutMs);
  db->Exec("BEGIN");
  // A store of an earlier version is read as it is, never converted.
  const int64_t version = internal::CheckStore(*db);
  auto project = internal::LoadProject(*db, version, nullptr);
  db->Exec("COMMIT");
  return project;
}

}  // namespace opcost
