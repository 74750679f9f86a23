/*
 * Shared helpers for the op-cost tests: reading files and reports, finding fixtures, running SQL
 * on a store, comparing two projects, and turning a thrown ProjectError into its text.
 * ScratchDirTest gives each test a fresh temporary folder and removes it at tear-down. HostTest
 * also makes that folder the working directory, builds an in-memory project in data_ with one
 * database under kDatabase, registers a system database of unit mappings, and collects host
 * messages into messages_. Its Add helpers fill data_, and Project() builds the host project from
 * data_ on its first call; Run goes through it.
 */
#include "test_support.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "opcost/project_io.h"
#include "unit32.h"

namespace fs = std::filesystem;

namespace test {

void SetText(zohost::AttributeMap& object, const std::string& name, const std::string& text) {
  object.Set(name, zohost::Value::Text(text));
}

void SetNumber(zohost::AttributeMap& object, const std::string& name, double number, const std::string& units) {
  object.Set(name, zohost::Value::Number(number, units));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// On Windows the report is checked to end every line in CR LF and handed back with each CR
// dropped, so tests compare it as on other systems: "a\r\nb\r\n" becomes "a\nb\n", while "a\nb"
// fails at byte 1 and comes back unchanged.
std::string ReadReport(const std::string& path) {
  const std::string text = ReadFile(path);
#ifdef _WIN32
  // Written in text mode: every line ends in CR LF, and CR stands nowhere
  // else.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lf = text[i] == '\n', cr = text[i] == '\r';
    // A fault is an LF with no CR before it, or a CR with no LF after it, including a CR as the
    // very last byte.
    if ((lf && (i == 0 || text[i - 1] != '\r')) || (cr && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ADD_FAILURE() << path << ": a line end other than CR LF at byte " << i;
      return text;
    }
    if (!cr) lines += text[i];
  }
  return lines;
#else
  return text;
#endif
}

std::string FixturePath(const std::string& name) {
  // Resolved from this source file's own folder rather than the working directory, which HostTest
  // changes to a scratch folder.
  return (std::filesystem::path(__FILE__).parent_path() / "fixtures" / name).string();
}

void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // ASSERT_EQ returns from this void function on failure, so no SQL runs on a store that did not
  // open.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs every semicolon-separated statement in turn, which multi-statement scripts
  // such as a table rebuild need; on failure the message and the whole script are printed.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Compares item by item in stored order, so the same attributes in another order count as a
// difference; returns the first difference prefixed by owner, or an empty string when they match.
std::string AttributesDifference(const zohost::AttributeMap& a, const zohost::AttributeMap& b,
                                 const std::string& owner) {
  if (a.Size() != b.Size())
    return owner + ": " + std::to_string(a.Size()) + " attributes against " + std::to_string(b.Size());
  for (std::size_t i = 0; i < a.Size(); ++i) {
    const auto& [name, value] = a.Items()[i];
    const auto& [otherName, other] = b.Items()[i];
    if (name != otherName) return owner + ": attribute " + Quoted(name) + " against " + Quoted(otherName);
    // Value's == compares numbers by their bits.
    if (!(value == other))
      return owner + " / " + name + ": " + std::to_string(value.number) + " " + Quoted(value.text) + " against " +
             std::to_string(other.number) + " " + Quoted(other.text);
  }
  return "";
}

}  // namespace

std::string MakeScratchDir() {
  // One static device serves every call; up to 100 random names are tried before giving up with an
  // exception.
  static std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = fs::temp_directory_path() / ("op_cost_test_" + std::to_string(device()));
    // create_directory is false when the name is taken.
    if (fs::create_directory(dir)) return dir.generic_string();
  }
  throw std::runtime_error("cannot create a scratch folder in " + fs::temp_directory_path().string());
}

void ScratchDirTest::SetUp() { dir_ = MakeScratchDir(); }

void ScratchDirTest::TearDown() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing during tear-down.
  fs::remove_all(dir_, ignored);
}

void ScratchDirTest::Write(const std::string& name, const std::string& text) const {
  // Binary and truncating, so the file holds exactly text, with no newline translation and nothing
  // left from an earlier write.
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << text;
}

// Returns a short description of the first difference found, or an empty string when none,
// checking in order: header fields, hours, stream classes, configurations, databases, then the
// simulator case.
std::string ProjectDifference(const zohost::ProjectData& a, const zohost::ProjectData& b) {
  if (a.name != b.name) return "name " + Quoted(a.name) + " against " + Quoted(b.name);
  if (a.userInstance != b.userInstance) return "user instance";
  if (a.valid != b.valid) return "validity";
  {
    // By their bits, as attribute numbers are compared.
    const auto& ha = a.economics.hoursPerYear;
    const auto& hb = b.economics.hoursPerYear;
    const auto shown = [](const std::optional<double>& h) { return h ? std::to_string(*h) : std::string("none"); };
    // Comparing bytes makes a NaN equal to itself and 0.0 differ from -0.0, unlike ==.
    if (ha.has_value() != hb.has_value() || (ha && std::memcmp(&*ha, &*hb, sizeof(double)) != 0))
      return "hours per year " + shown(ha) + " against " + shown(hb);
  }
  if (a.streamClasses.size() != b.streamClasses.size()) return "number of stream classes";
  // Streams within a class are compared by position, so the same streams in another order differ;
  // classes themselves are matched by key.
  for (const auto& [streamClass, streams] : a.streamClasses) {
    auto found = b.streamClasses.find(streamClass);
    if (found == b.streamClasses.end()) return "stream class " + std::to_string(streamClass) + " missing";
    const zohost::StreamClass& other = found->second;
    const std::string where = "stream class " + std::to_string(streamClass);
    if (streams.streams.size() != other.streams.size()) return where + ": number of streams";
    // Only b's name index is checked against its list, so a project built by the code under test
    // is expected as b.
    if (other.byName.size() != other.streams.size()) return where + ": its name index is out of step";
    for (std::size_t i = 0; i < streams.streams.size(); ++i) {
      const zohost::Stream& s = *streams.streams[i];
      const zohost::Stream& t = *other.streams[i];
      if (s.name != t.name) return where + ": stream " + Quoted(s.name) + " against " + Quoted(t.name);
      if (s.parent != t.parent) return where + ": parent of " + Quoted(s.name);
      const std::string difference = AttributesDifference(s.attributes, t.attributes, "stream " + Quoted(s.name));
      if (!difference.empty()) return difference;
    }
  }
  if (a.configurations.size() != b.configurations.size()) return "number of configurations";
  for (const auto& [entryClass, configuration] : a.configurations) {
    auto found = b.configurations.find(entryClass);
    const std::string where = "configuration " + std::to_string(entryClass);
    if (found == b.configurations.end()) return where + " missing";
    const zohost::Configuration& other = found->second;
    if (configuration.valid != other.valid) return where + ": validity";
    if (configuration.names != other.names) return where + ": names";
    if (configuration.entries.size() != other.entries.size()) return where + ": number of entries";
    // Entries are looked up by name, while the names list is compared as a whole just above.
    for (const auto& [name, entry] : configuration.entries) {
      auto match = other.entries.find(name);
      if (match == other.entries.end()) return where + ": entry " + Quoted(name) + " missing";
      if (entry.valid != match->second.valid) return where + ": validity of " + Quoted(name);
      const std::string difference =
          AttributesDifference(entry.attributes, match->second.attributes, "entry " + Quoted(name));
      if (!difference.empty()) return difference;
    }
  }
  if (a.databases.size() != b.databases.size()) return "number of databases";
  for (const auto& [name, database] : a.databases) {
    auto found = b.databases.find(name);
    if (found == b.databases.end()) return "database " + Quoted(name) + " missing";
    const zohost::Database& other = found->second;
    if (database.objects.size() != other.objects.size()) return "database " + Quoted(name) + ": number of objects";
    if (other.byName.size() != other.objects.size()) return "database " + Quoted(name) + ": its index is out of step";
    for (std::size_t i = 0; i < database.objects.size(); ++i) {
      if (database.objects[i].first != other.objects[i].first)
        return "database " + Quoted(name) + ": object " + Quoted(database.objects[i].first);
      const std::string difference = AttributesDifference(*database.objects[i].second, *other.objects[i].second,
                                                          "object " + Quoted(database.objects[i].first));
      if (!difference.empty()) return difference;
    }
  }
  const zohost::SimulatorCase& sa = a.simulatorCase;
  const zohost::SimulatorCase& sb = b.simulatorCase;
  // The simulator case compares both texts and presence together and reports them as one
  // difference.
  if (sa.present != sb.present || sa.texts[0] != sb.texts[0] || sa.texts[1] != sb.texts[1]) return "simulator case";
  if (sa.objects.size() != sb.objects.size()) return "simulator case: number of objects";
  for (const auto& [name, data] : sa.objects) {
    auto found = sb.objects.find(name);
    if (found == sb.objects.end() || data.type != found->second.type ||
        data.displayName != found->second.displayName)
      return "simulator case object " + Quoted(name);
  }
  return "";
}

// Only ProjectError is caught, so any other exception still fails the test; a completed action
// yields "(no error)" so a substring expectation fails with a readable value.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const opcost::ProjectError& e) {
    return e.what();
  }
  return "(no error)";
}

// Builds exactly length bytes ending in tag from whole copies of a 15-byte piece holding printf
// specifiers, a quote and multi-byte UTF-8, padded with 'x'; for length 40 two pieces make 30
// bytes, nine 'x' make 39, and the tag makes 40.
std::string OddText(std::size_t length, char tag) {
  static const std::string piece = "%s%n \"\xC3\xA9\xE2\x82\xAC %d ";  // é €
  std::string text;
  while (text.size() + piece.size() < length) text += piece;
  text.append(length - 1 - text.size(), 'x');
  return text + tag;
}

bool FileExists(const std::string& path) { return fs::exists(path); }

void HostTest::SetUp() {
  // Kept so TearDown can leave the scratch folder before removing it.
  previousDir_ = fs::current_path().string();
  workDir_ = MakeScratchDir();
  fs::current_path(workDir_);

  data_ = std::make_shared<zohost::ProjectData>();
  data_->name = "test plant";
  data_->userInstance = 7;
  // Creates an empty database under kDatabase, which Summary later finds with at().
  data_->databases[kDatabase];

  // Every host message lands in messages_ for tests to inspect; TearDown clears the sink so the
  // lambda holding this is not left behind.
  zohost::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
  zohost::SetInstallDir("SystemCacheDir", kSystemDir);
  auto system = std::make_shared<zohost::SystemDatabase>();
  auto& units = system->objects["Specification Units Object"];
  SetText(units, "KG/H", "KG");
  SetText(units, "LB/H", "LB");
  SetText(units, "BTU/H", "BTU");
  SetText(units, "M3/H", "M3");
  zohost::RegisterSystemDatabase(std::string(kSystemDir) + "\\QJPROP", system);
  zohost::TakeUnitWarnings();
}

// The project is released first, then the host's registrations are cleared, and the working
// directory is restored before the scratch folder is removed.
void HostTest::TearDown() {
  project_.reset();
  zohost::SetMessageSink(nullptr);
  zohost::ClearInstallDir("SystemCacheDir");
  zohost::ClearSystemDatabases();
  zohost::TakeUnitWarnings();
  units_close();
  fs::current_path(previousDir_);
  std::error_code ignored;
  fs::remove_all(workDir_, ignored);
}

CzoProject& HostTest::Project() {
  // Built once from data_; later calls return the same project.
  if (!project_) project_ = zohost::MakeProject(data_);
  return *project_;
}

// Appends name to the configuration's names and creates its entry; the same name given twice is
// listed twice but holds one entry.
zohost::AttributeMap& HostTest::AddEntry(uint32_t entryClass, const std::string& name) {
  auto& config = Config(entryClass);
  config.names.emplace_back(name);
  return config.entries[name].attributes;
}

// Units are fixed at KG/H for the rate and USD/KG for the cost; a Description is set only when one
// is given.
zohost::AttributeMap& HostTest::AddGivenEntry(uint32_t entryClass, const std::string& name, double rate,
                                              double unitCost, const std::string& description) {
  auto& entry = AddEntry(entryClass, name);
  SetText(entry, "Specification Basis", "Mass, Gas");
  SetText(entry, "Rate Units", "KG/H");
  SetText(entry, "Unit Cost Units", "USD/KG");
  SetNumber(entry, "Rate", rate, "KG/H");
  SetNumber(entry, "Unit Cost", unitCost, "USD/KG");
  if (!description.empty()) SetText(entry, "Description", description);
  return entry;
}

// The rate starts at 0 in rateUnits, and the entry names its process stream.
zohost::AttributeMap& HostTest::AddDerivedEntry(uint32_t entryClass, const std::string& name,
                                                const std::string& basis, const std::string& rateUnits,
                                                const std::string& unitCostUnits, double unitCost,
                                                const std::string& stream) {
  auto& entry = AddEntry(entryClass, name);
  SetText(entry, "Specification Basis", basis);
  SetText(entry, "Rate Units", rateUnits);
  SetText(entry, "Unit Cost Units", unitCostUnits);
  SetText(entry, "Process Stream", stream);
  SetNumber(entry, "Rate", 0, rateUnits);
  SetNumber(entry, "Unit Cost", unitCost, unitCostUnits);
  return entry;
}

zohost::Stream& HostTest::AddStream(uint32_t streamClass, const std::string& name) {
  return data_->streamClasses[streamClass].Add(name);
}

zohost::AttributeMap& HostTest::Entry(uint32_t entryClass, const std::string& name) {
  return Config(entryClass).entries.at(name).attributes;
}

zohost::AttributeMap& HostTest::Summary(uint32_t entryClass) {
  // Adds the summary object to kDatabase under the name op_cost_summary_object_name gives for the
  // class.
  return data_->databases.at(kDatabase).Add(op_cost_summary_object_name(entryClass));
}

int HostTest::Run(uint32_t entryClass, const char* database) {
  return api_op_cost_calc_total_cost_init(&Project(), 0, database, entryClass);
}

// A missing or text value records a failure and yields -12345.678, so the test goes on with a
// number no real result should match.
double HostTest::Number(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && !value->isText) << name;
  return value && !value->isText ? value->number : -12345.678;
}

// A number keeps its units in text, so this reads them only from a number value.
std::string HostTest::Units(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && !value->isText) << name;
  return value && !value->isText ? value->text : "<missing>";
}

std::string HostTest::Text(const zohost::AttributeMap& object, const std::string& name) {
  const zohost::Value* value = object.Find(name);
  EXPECT_TRUE(value != nullptr && value->isText) << name;
  return value && value->isText ? value->text : "<missing>";
}

// Unlike the readers above, records no failure when the attribute is absent.
bool HostTest::Has(const zohost::AttributeMap& object, const std::string& name) {
  return object.Find(name) != nullptr;
}

}  // namespace test
