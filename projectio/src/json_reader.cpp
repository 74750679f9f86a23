// The project file read into the host's object model. Every key is known:
// an unknown one is refused rather than dropped, so that a typo cannot
// silently lose data.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_map>

#include "json_document.h"
#include "json_fast_reader.h"
#include "json_reader.h"
#include "project_checks.h"

namespace opcost {
namespace {

using internal::Found;
using internal::Json;
using internal::JsonPath;

// Reads an already parsed JSON document into the project model, checking every key and type as it
// goes and calling Fail with the JSON path of the first problem. It is used two ways: item by item
// for the streams and entries handed over during parsing, through ReadStream and ReadEntry, and
// then once for the rest of the document, through ReadProject.
class Reader {
 public:
  // Only a reference to source is kept, so the string passed in must outlive the Reader.
  explicit Reader(const std::string& source) : source_(source) {}

  // Every check below ends here when it fails; the attribute means control never returns to the
  // caller.
  [[noreturn]] void Fail(const JsonPath& path, const std::string& what) const {
    internal::FailAt(source_, path, what);
  }

  void ExpectObject(const Json& value, const JsonPath& path) const {
    if (!value.is_object()) Fail(path, "expected an object, " + Found(value));
  }

  // Returns a reference into value, so the array stays valid only as long as the document that
  // holds it.
  const Json::array_t& Array(const Json& value, const JsonPath& path) const {
    if (!value.is_array()) Fail(path, "expected an array, " + Found(value));
    return value.get_ref<const Json::array_t&>();
  }

  const std::string& Text(const Json& value, const JsonPath& path) const {
    if (!value.is_string()) Fail(path, "expected a text, " + Found(value));
    return value.get_ref<const std::string&>();
  }

  bool Bool(const Json& value, const JsonPath& path) const {
    if (!value.is_boolean()) Fail(path, "expected true or false, " + Found(value));
    return value.get<bool>();
  }

  // Only nlohmann's unsigned integer kind passes. For example, 4294967295 is taken, while
  // 4294967296 is too large, -1 is a signed integer and 3.0 is a floating-point number, so all
  // three fail.
  uint32_t Uint32(const Json& value, const JsonPath& path) const {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
      Fail(path, "expected an unsigned 32-bit integer, " + Found(value));
    return static_cast<uint32_t>(value.get<uint64_t>());
  }

  // Refuses keys other than the allowed ones.
  void OnlyKeys(const Json& object, const JsonPath& path, std::initializer_list<const char*> allowed) const {
    for (const auto& member : object.items()) {
      bool known = false;
      for (const char* key : allowed) known = known || member.key() == key;
      if (known) continue;
      std::string list;
      for (const char* key : allowed) list += (list.empty() ? "" : ", ") + std::string(key);
      Fail(path.Key(member.key()), "unknown key (expected one of: " + list + ")");
    }
  }

  // Returns nullptr for an absent key, which the readers below use for optional members; the
  // pointer points into object.
  static const Json* Member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  // Reports the missing key at the object's own path, because the key itself has no place in the
  // file.
  const Json& Required(const Json& object, const JsonPath& path, const char* key) const {
    const Json* member = Member(object, key);
    if (member == nullptr) Fail(path, std::string("missing key \"") + key + "\"");
    return *member;
  }

  // Three forms are accepted. A text is kept as a text. A bare number becomes a number with no
  // units. An object must hold "value" and may hold "units", which must be a text and defaults to
  // empty.
  zohost::Value ReadValue(const Json& value, const JsonPath& path) const {
    if (value.is_string()) return zohost::Value::Text(value.get<std::string>());
    if (value.is_number()) return zohost::Value::Number(value.get<double>());
    if (!value.is_object())
      Fail(path, "expected a text, a number or {\"value\": N, \"units\": U}, " + Found(value));
    OnlyKeys(value, path, {"value", "units"});
    const JsonPath numberPath = path.Key("value");
    const Json& number = Required(value, path, "value");
    double n;
    // JSON has no NaN or infinities, so these three exact texts stand for them; any other text or
    // type in "value" is refused.
    if (number.is_number()) {
      n = number.get<double>();
    } else if (number == "NaN") {
      n = std::numeric_limits<double>::quiet_NaN();
    } else if (number == "Infinity") {
      n = std::numeric_limits<double>::infinity();
    } else if (number == "-Infinity") {
      n = -std::numeric_limits<double>::infinity();
    } else {
      Fail(numberPath, "expected a number, \"NaN\", \"Infinity\" or \"-Infinity\", " + Found(number));
    }
    const Json* units = Member(value, "units");
    return zohost::Value::Number(n, units ? Text(*units, path.Key("units")) : std::string());
  }

  // Each member becomes one attribute, and the error path of a failing value is the path of its
  // key.
  zohost::AttributeMap ReadAttributes(const Json& value, const JsonPath& path) const {
    ExpectObject(value, path);
    zohost::AttributeMap attributes;
    for (const auto& member : value.items())
      attributes.Set(member.key(), ReadValue(member.value(), path.Key(member.key())));
    return attributes;
  }

  // All three header keys are optional; the root only requires that the "project" object itself is
  // present.
  void ReadHeader(const Json& value, const JsonPath& path, zohost::ProjectData& project) const {
    ExpectObject(value, path);
    OnlyKeys(value, path, {"name", "userInstance", "valid"});
    if (const Json* name = Member(value, "name")) project.name = Text(*name, path.Key("name"));
    if (const Json* instance = Member(value, "userInstance"))
      project.userInstance = Uint32(*instance, path.Key("userInstance"));
    if (const Json* valid = Member(value, "valid")) project.valid = Bool(*valid, path.Key("valid"));
  }

  // "economics": {"hoursPerYear": H}, every key optional.
  void ReadEconomics(const Json& value, const JsonPath& path, zohost::Economics& economics) const {
    ExpectObject(value, path);
    OnlyKeys(value, path, {"hoursPerYear"});
    if (const Json* hours = Member(value, "hoursPerYear")) {
      // A number outside IsHoursPerYear is refused with the allowed range quoted, in the same
      // message as a value of the wrong type.
      if (!hours->is_number() || !internal::IsHoursPerYear(hours->get<double>()))
        Fail(path.Key("hoursPerYear"),
             std::string("expected a number of hours ") + internal::kHoursPerYearRange + ", " + Found(*hours));
      economics.hoursPerYear = hours->get<double>();
    }
  }

  // Per class, the file index of each stream, to place errors found later.
  using StreamIndex = std::map<uint32_t, std::vector<std::size_t>>;

  // By the time this runs, handed-over streams are already in project, so the array may be empty.
  // The check for stream problems still runs over each class as a whole. A problem's index counts
  // streams within its class and is turned back into a file position through fileIndex. For
  // example, if class 3 holds the streams at file indexes 0, 4 and 7, a problem at index 2 is
  // reported at streams[7].parent.
  void ReadStreams(const Json& value, const JsonPath& path, zohost::ProjectData& project,
                   StreamIndex& fileIndex) const {
    // Items already handed over while parsing are not in the array.
    const auto& items = Array(value, path);
    for (std::size_t i = 0; i < items.size(); ++i) ReadStream(items[i], path, i, project, fileIndex);
    for (const auto& [streamClass, streams] : project.streamClasses) {
      if (auto problem = internal::FindStreamProblem(streamClass, streams))
        Fail(path.Index(fileIndex[streamClass][problem->index]).Key("parent"), problem->what);
    }
  }

  // i is the item's position in the file's array and is used both in error paths and in fileIndex.
  void ReadStream(const Json& item, const JsonPath& path, std::size_t i, zohost::ProjectData& project,
                  StreamIndex& fileIndex) const {
    {
      const JsonPath at = path.Index(i);
      ExpectObject(item, at);
      OnlyKeys(item, at, {"name", "class", "parent", "attributes"});
      const std::string& name = Text(Required(item, at, "name"), at.Key("name"));
      const uint32_t streamClass = Uint32(Required(item, at, "class"), at.Key("class"));
      zohost::StreamClass& streams = project.streamClasses[streamClass];
      auto& indexes = fileIndex[streamClass];
      // For a repeated name, the first stream's position in streams.streams is found by pointer,
      // and indexes at that position gives its file index for the "also at" part of the message.
      if (const zohost::Stream* existing = streams.Find(name)) {
        std::size_t first = 0;
        while (streams.streams[first].get() != existing) ++first;
        Fail(at.Key("name"), "duplicate stream \"" + internal::Excerpt(name) + "\" in class " +
                                 std::to_string(streamClass) + " (also at " +
                                 path.Index(indexes[first]).Render() + ")");
      }
      zohost::Stream& stream = streams.Add(name);
      if (const Json* parent = Member(item, "parent")) stream.parent = Text(*parent, at.Key("parent"));
      if (const Json* attributes = Member(item, "attributes"))
        stream.attributes = ReadAttributes(*attributes, at.Key("attributes"));
      // Pushed only after Add succeeds, once for each stream added to the class, so indexes stays
      // in step with streams.streams, which the duplicate search above relies on.
      indexes.push_back(i);
    }
  }

  // Per entry class, where each name was first listed.
  using EntryIndex = std::map<uint32_t, std::unordered_map<std::string, std::size_t>>;

  // The two configuration keys map to the internal class numbers. Any other key fails, so the end
  // of the function is never reached without a return.
  uint32_t EntryClass(const std::string& key, const JsonPath& at) const {
    if (key == "1805") return internal::kRawMaterials;
    if (key == "1905") return internal::kProducts;
    Fail(at, "unknown entry class \"" + internal::Excerpt(key) + "\" (expected 1805 or 1905)");
  }

  void ReadConfigurations(const Json& value, const JsonPath& path, zohost::ProjectData& project,
                          EntryIndex& firstAt) const {
    ExpectObject(value, path);
    for (const auto& member : value.items()) {
      const JsonPath at = path.Key(member.key());
      const uint32_t entryClass = EntryClass(member.key(), at);
      const Json& item = member.value();
      ExpectObject(item, at);
      OnlyKeys(item, at, {"valid", "entries"});
      zohost::Configuration& configuration = project.configurations[entryClass];
      if (const Json* valid = Member(item, "valid")) configuration.valid = Bool(*valid, at.Key("valid"));
      if (const Json* entries = Member(item, "entries")) {
        // Items already handed over while parsing are not in the array.
        const JsonPath entriesAt = at.Key("entries");
        const auto& items = Array(*entries, entriesAt);
        // Reserves only for the items still in the array; entries handed over earlier were added
        // one at a time.
        configuration.names.reserve(configuration.names.size() + items.size());
        configuration.entries.reserve(configuration.entries.size() + items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
          ReadEntry(items[i], entriesAt, i, configuration, firstAt[entryClass]);
      }
    }
  }

  // firstAt holds, for one entry class, where each name was first listed. It is shared by every
  // call for that class, so a repeat is caught whether its items were handed over or came from the
  // document.
  void ReadEntry(const Json& item, const JsonPath& path, std::size_t i, zohost::Configuration& configuration,
                 std::unordered_map<std::string, std::size_t>& firstAt) const {
    {
      const JsonPath at = path.Index(i);
      ExpectObject(item, at);
      OnlyKeys(item, at, {"name", "exists", "valid", "attributes"});
      const std::string& name = Text(Required(item, at, "name"), at.Key("name"));
      // The check comes before anything is added, and it covers names marked "exists": false as
      // well, so a name appears at most once in names.
      if (auto [it, added] = firstAt.emplace(name, i); !added)
        Fail(at.Key("name"), "duplicate entry \"" + internal::Excerpt(name) + "\" (also at " +
                                 path.Index(it->second).Render() + ")");
      const Json* exists = Member(item, "exists");
      const Json* valid = Member(item, "valid");
      const Json* attributes = Member(item, "attributes");
      // Every listed name goes into names in file order, but only names that exist get an entry in
      // entries.
      configuration.names.emplace_back(name);
      if (exists && !Bool(*exists, at.Key("exists"))) {
        // A listed name with no entry behind it has nothing else to say.
        if (valid) Fail(at.Key("valid"), "not allowed with \"exists\": false");
        if (attributes) Fail(at.Key("attributes"), "not allowed with \"exists\": false");
        return;
      }
      zohost::Entry& entry = configuration.entries[name];
      if (valid) entry.valid = Bool(*valid, at.Key("valid"));
      if (attributes) entry.attributes = ReadAttributes(*attributes, at.Key("attributes"));
      // Leaves room in each entry's attributes for kRoomForRunResults more items beyond the ones
      // read.
      entry.attributes.Reserve(entry.attributes.Size() + internal::kRoomForRunResults);
    }
  }

  void ReadDatabases(const Json& value, const JsonPath& path, zohost::ProjectData& project) const {
    ExpectObject(value, path);
    for (const auto& database : value.items()) {
      const JsonPath at = path.Key(database.key());
      ExpectObject(database.value(), at);
      // Each database key gets its map here, and every object in it becomes one attribute map read
      // by ReadAttributes.
      zohost::Database& target = project.databases[database.key()];
      for (const auto& object : database.value().items())
        target.Add(object.key()) = ReadAttributes(object.value(), at.Key(object.key()));
    }
  }

  void ReadSimulatorCase(const Json& value, const JsonPath& path, zohost::SimulatorCase& simulatorCase) const {
    ExpectObject(value, path);
    OnlyKeys(value, path, {"texts", "objects"});
    // Set even when both keys are missing, so an empty "simulatorCase" object still marks the case
    // as present.
    simulatorCase.present = true;
    if (const Json* texts = Member(value, "texts")) {
      const JsonPath at = path.Key("texts");
      const auto& items = Array(*texts, at);
      // Exactly two texts are required, matching the two slots filled below.
      if (items.size() != 2) Fail(at, "expected exactly 2 texts, found " + std::to_string(items.size()));
      for (std::size_t i = 0; i < 2; ++i) simulatorCase.texts[i] = Text(items[i], at.Index(i));
    }
    if (const Json* objects = Member(value, "objects")) {
      const JsonPath at = path.Key("objects");
      ExpectObject(*objects, at);
      for (const auto& object : objects->items()) {
        const JsonPath objectAt = at.Key(object.key());
        ExpectObject(object.value(), objectAt);
        OnlyKeys(object.value(), objectAt, {"type", "displayName"});
        zohost::SimCaseObjectData& data = simulatorCase.objects[object.key()];
        if (const Json* type = Member(object.value(), "type")) data.type = Uint32(*type, objectAt.Key("type"));
        if (const Json* name = Member(object.value(), "displayName"))
          data.displayName = Text(*name, objectAt.Key("displayName"));
      }
    }
  }

  // The rest of the project, once the document is read: what was handed
  // over is already in project.
  void ReadProject(const Json& root, zohost::ProjectData& target, StreamIndex& streamIndex, EntryIndex& entryIndex) const {
    // The default path is the root, and the paths of all members are built from it.
    const JsonPath top;
    ExpectObject(root, top);
    OnlyKeys(root, top, {"project", "streams", "configurations", "databases", "simulatorCase", "economics"});
    zohost::ProjectData* project = &target;
    // "project" is the only required root key; each other section is read only when present.
    ReadHeader(Required(root, top, "project"), top.Key("project"), *project);
    if (const Json* economics = Member(root, "economics"))
      ReadEconomics(*economics, top.Key("economics"), project->economics);
    // Called even when every stream was handed over, so that the whole-class stream checks in
    // ReadStreams still run.
    if (const Json* streams = Member(root, "streams"))
      ReadStreams(*streams, top.Key("streams"), *project, streamIndex);
    if (const Json* configurations = Member(root, "configurations"))
      ReadConfigurations(*configurations, top.Key("configurations"), *project, entryIndex);
    if (const Json* databases = Member(root, "databases"))
      ReadDatabases(*databases, top.Key("databases"), *project);
    if (const Json* simulatorCase = Member(root, "simulatorCase"))
      ReadSimulatorCase(*simulatorCase, top.Key("simulatorCase"), project->simulatorCase);
  }

 private:
  // A reference, not a copy; see the constructor.
  const std::string& source_;
};

}  // namespace

namespace internal {
// Lets other code read an attribute map with the same rules and error messages, through a Reader
// made just for this call.
zohost::AttributeMap ReadAttributes(const Json& value, const JsonPath& path, const std::string& source) {
  return Reader(source).ReadAttributes(value, path);
}
}  // namespace internal

namespace {

// The streams and the configurations' entries, the bulk of a large project,
// go into the project as each is read, and their documents are dropped.
class ProjectBuilder : public internal::ItemSink {
 public:
  // Receives the items the document parser hands over while it parses, turns each into model
  // objects at once, and finishes with the rest of the document in Finish.
  explicit ProjectBuilder(const std::string& source)
      : reader_(source), project_(std::make_shared<zohost::ProjectData>()) {}

  // Only the top-level "streams" array and each "configurations.<class>.entries" array are handed
  // over. The class key is checked later, in Item, through EntryClass.
  bool HandsOver(const std::vector<std::string_view>& path) override {
    return (path.size() == 1 && path[0] == "streams") ||
           (path.size() == 3 && path[0] == "configurations" && path[2] == "entries");
  }

  // index is the item's position in its array, so error paths and duplicate reports name the same
  // place as they would if the item had stayed in the document.
  void Item(const std::vector<std::string_view>& path, std::size_t index, Json&& item) override {
    const JsonPath top;
    if (path.size() == 1) {
      const JsonPath streams = top.Key("streams");
      reader_.ReadStream(item, streams, index, *project_, streamIndex_);
      return;
    }
    // Paths hold their parents by address: each level is named.
    const std::string key(path[1]);
    const JsonPath configurations = top.Key("configurations");
    const JsonPath at = configurations.Key(key);
    // An unknown class key fails here, at the first handed-over entry, and is reported at
    // configurations.<key>.
    const uint32_t entryClass = reader_.EntryClass(key, at);
    const JsonPath entries = at.Key("entries");
    reader_.ReadEntry(item, entries, index, project_->configurations[entryClass], entryIndex_[entryClass]);
  }

  // Moves the project out, so Finish is meant to be called once, after parsing has ended.
  std::shared_ptr<zohost::ProjectData> Finish(const Json& root) {
    reader_.ReadProject(root, *project_, streamIndex_, entryIndex_);
    return std::move(project_);
  }

 private:
  Reader reader_;
  std::shared_ptr<zohost::ProjectData> project_;
  Reader::StreamIndex streamIndex_;
  Reader::EntryIndex entryIndex_;
};

}  // namespace

namespace internal {

// Parsing hands the streams and entries to builder as they come; root holds the rest of the
// document, which Finish then reads.
std::shared_ptr<zohost::ProjectData> StrictParseProjectJson(std::string_view text, const std::string& sourceName) {
  ProjectBuilder builder(sourceName);
  const Json root = internal::ParseJsonDocument(text, sourceName, &builder);
  return builder.Finish(root);
}

#ifndef OP_COST_FAST_JSON
// Without OP_COST_FAST_JSON, these three stand in for the fast reader: the build reports that it
// has none, needs no padding and declines every text, so every file goes to the strict reader.
bool HasFastProjectReader() { return false; }
std::size_t FastReaderPadding() { return 0; }
std::shared_ptr<zohost::ProjectData> FastParseProjectJson(std::string_view, bool*) { return nullptr; }
#endif

}  // namespace internal

// The text is first offered to the fast path, if the build has one, and otherwise or when it
// declines, the strict reader reads it and either builds the project or fails.
std::shared_ptr<zohost::ProjectData> ParseProjectJson(std::string_view text, const std::string& sourceName) {
  if (internal::HasFastProjectReader()) {
    // The fast path reads past the end of its text: a padded copy.
    std::string padded;
    // Reserving size plus padding makes the bytes after the copied text part of the same
    // allocation, which is what FastParseProjectJson needs past the end.
    padded.reserve(text.size() + internal::FastReaderPadding());
    padded.assign(text);
    // No released flag is passed here, so the copy is never given back to the system, and the
    // original text is still intact for the strict reader if this declines.
    if (auto project = internal::FastParseProjectJson(padded)) return project;
  }
  return internal::StrictParseProjectJson(text, sourceName);
}

std::shared_ptr<zohost::ProjectData> ReadProjectJson(const std::string& path) {
  // The file is read with room for the padding; the check below confirms that room is really there
  // before the fast path is tried, and otherwise goes straight to the strict reader.
  std::string text = internal::ReadTextFile(path, internal::FastReaderPadding());
  if (internal::HasFastProjectReader() && text.capacity() - text.size() >= internal::FastReaderPadding()) {
    // The text read is let go as the project grows (a large file and its
    // project are not held whole at once).
    bool released = false;
    if (auto project = internal::FastParseProjectJson(text, &released)) return project;
    // Declined: the strict reader reads the file again (what was let go is
    // gone), then builds the project or says what is wrong.
    if (released) {
      // The old buffer is freed before the file is read again, so two copies of a large file are
      // never held at once. The new read asks for no padding, because the strict reader does not
      // need it.
      text.clear();
      text.shrink_to_fit();
      text = internal::ReadTextFile(path);
    }
  }
  // When the fast path declined without releasing anything, the text already read is still whole
  // and is used again here.
  return internal::StrictParseProjectJson(text, path);
}

}  // namespace opcost
