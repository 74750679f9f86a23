// The fast path of reading a project file (see json_fast_reader.h).
//
// simdjson validates the UTF-8 of the whole text and finds its structure;
// everything that decides what a value means is done here, the way
// nlohmann's parser and the strict reader do it, never by simdjson's own
// conversions: texts are unescaped here (nlohmann refuses lone surrogates,
// control bytes and \u0000 in a name or text), numbers are checked against
// JSON's grammar and converted as nlohmann converts them (an integer token
// through a 64-bit integer, so "-0" is +0; others correctly rounded, as
// strtod does), keys are compared unescaped and a repeated one declines.
// Any doubt declines: the strict reader then reads the text again.
#include <simdjson.h>

#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

#include "json_fast_reader.h"
#include "project_checks.h"

namespace opcost::internal {
namespace {

namespace od = simdjson::ondemand;

// Thrown wherever the fast path gives up; caught once, at the top.
struct Declined {};

[[noreturn]] void Decline() { throw Declined{}; }

template <typename T>
T Take(simdjson::simdjson_result<T>&& result) {
  T value;
  if (std::move(result).get(value) != simdjson::SUCCESS) Decline();
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned Hex4(const char* p) {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(p[i]);
    if (digit < 0) Decline();
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The bytes a text may hold as they are: not a quote, a backslash or a
// control byte. (The text is valid UTF-8: simdjson checked it whole.)
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// The text whose opening quote is just before p, unescaped into out.
void Unescape(const char* p, std::string& out) {
  out.clear();
  for (;;) {
    const char* run = p;
    while (kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    const char c = *p++;
    if (c == '"') return;
    if (c != '\\') Decline();  // a control byte, which JSON text escapes
    switch (*p++) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = Hex4(p);
        p += 4;
        // Names and texts hold no NUL (the strict reader says so).
        if (cp == 0) Decline();
        if (cp >= 0xDC00 && cp <= 0xDFFF) Decline();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p[0] != '\\' || p[1] != 'u') Decline();
          const unsigned low = Hex4(p + 2);
          if (low < 0xDC00 || low > 0xDFFF) Decline();
          p += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
        break;
      }
      default: Decline();
    }
  }
}

// A scalar's token without the blanks simdjson keeps after it.
std::string_view Token(od::value& value) {
  std::string_view token = value.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A JSON number's token as nlohmann reads it.
struct Number {
  bool isUnsigned = false;  // an integer token without a sign, within 64 bits
  uint64_t unsignedValue = 0;
  double value = 0;
};

Number ParseNumber(std::string_view token) {
  const char* p = token.data();
  const char* const end = p + token.size();
  bool negative = false, integer = true;
  if (p < end && *p == '-') negative = true, ++p;
  if (p == end || !IsDigit(*p)) Decline();
  if (*p == '0') {
    ++p;
  } else {
    while (p < end && IsDigit(*p)) ++p;
  }
  if (p < end && *p == '.') {
    integer = false;
    ++p;
    if (p == end || !IsDigit(*p)) Decline();
    while (p < end && IsDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    integer = false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) Decline();
    while (p < end && IsDigit(*p)) ++p;
  }
  if (p != end) Decline();

  Number number;
  const char* const first = token.data();
  // Integers that fit 64 bits are integers to nlohmann; the others, like
  // every token with a fraction or an exponent, are parsed as a double.
  if (integer && negative) {
    int64_t n;
    const auto [ptr, ec] = std::from_chars(first, end, n);
    if (ec == std::errc() && ptr == end) {
      number.value = static_cast<double>(n);
      return number;
    }
  } else if (integer) {
    uint64_t n;
    const auto [ptr, ec] = std::from_chars(first, end, n);
    if (ec == std::errc() && ptr == end) {
      number.isUnsigned = true;
      number.unsignedValue = n;
      number.value = static_cast<double>(n);
      return number;
    }
  }
  // Out of range (the strict reader refuses what overflows; what underflows
  // it takes as strtod gives it) declines.
  const auto [ptr, ec] = std::from_chars(first, end, number.value);
  if (ec != std::errc() || ptr != end || !std::isfinite(number.value)) Decline();
  return number;
}

// Which of a small object's known keys were seen.
class KeySet {
 public:
  // The index of key among names; declines an unknown or repeated key.
  template <std::size_t N>
  std::size_t Take(std::string_view key, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      if (seen_ & (1u << i)) Decline();
      seen_ |= 1u << i;
      return i;
    }
    Decline();
  }
  bool Has(std::size_t i) const { return seen_ & (1u << i); }

 private:
  unsigned seen_ = 0;
};

// Gives the pages of the text already read back to the system as the
// reading goes on, so that a large file and the project built from it are
// not held whole at once. The bytes behind are never looked at again (the
// text becomes zeros there).
class TextRelease {
 public:
  TextRelease(std::string_view text, od::document* document) : document_(document) {
    if (text.size() < kLeastReleased) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the text only: the allocator's own bytes before
    // it stay as they are.
    releasedTo_ = (reinterpret_cast<uintptr_t>(text.data()) + page - 1) / page * page;
    page_ = page;
  }

  // Called between items: what lies before the current place is done with.
  void Done() {
    if (page_ == 0) return;
    const char* at;
    if (document_->current_location().get(at) != simdjson::SUCCESS) return;
    // A page short of the place, for the token being read.
    const uintptr_t to = (reinterpret_cast<uintptr_t>(at) / page_ - 1) * page_;
    if (to < releasedTo_ + kLeastReleased) return;
    ::madvise(reinterpret_cast<void*>(releasedTo_), to - releasedTo_, MADV_DONTNEED);
    releasedTo_ = to;
    released_ = true;
  }
  bool Released() const { return released_; }

 private:
  static constexpr std::size_t kLeastReleased = std::size_t(4) << 20;
  od::document* document_;
  uintptr_t releasedTo_ = 0;
  uintptr_t page_ = 0;  // 0: nothing is released
  bool released_ = false;
};

class FastReader {
 public:
  FastReader(zohost::ProjectData& project, TextRelease* release) : project_(project), release_(release) {}

  void ReadRoot(od::object root) {
    static const char* const kKeys[] = {"project", "streams", "configurations", "databases", "simulatorCase",
                                        "economics"};
    KeySet seen;
    for (auto member : root) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      switch (seen.Take(Key(field), kKeys)) {
        case 0: ReadHeader(Object(value)); break;
        case 1: ReadStreams(Array(value)); break;
        case 2: ReadConfigurations(Object(value)); break;
        case 3: ReadDatabases(Object(value)); break;
        case 4: ReadSimulatorCase(Object(value)); break;
        case 5: ReadEconomics(Object(value)); break;
      }
    }
    if (!seen.Has(0)) Decline();
    if (seen.Has(1))
      for (const auto& [streamClass, streams] : project_.streamClasses)
        if (FindStreamProblem(streamClass, streams)) Decline();
  }

 private:
  std::string_view Key(od::field& field) {
    Unescape(field.key().raw(), key_);
    return key_;
  }

  static od::object Object(od::value& value) { return Take(value.get_object()); }
  static od::array Array(od::value& value) { return Take(value.get_array()); }

  static void Text(od::value& value, std::string& out) {
    od::raw_json_string raw = Take(value.get_raw_json_string());
    Unescape(raw.raw(), out);
  }
  std::string Text(od::value& value) {
    std::string out;
    Text(value, out);
    return out;
  }

  static bool Bool(od::value& value) {
    const std::string_view token = Token(value);
    if (token == "true") return true;
    if (token == "false") return false;
    Decline();
  }

  static uint32_t Uint32(od::value& value) {
    const std::string_view token = Token(value);
    if (token.empty() || !(IsDigit(token[0]))) Decline();
    const Number number = ParseNumber(token);
    if (!number.isUnsigned || number.unsignedValue > std::numeric_limits<uint32_t>::max()) Decline();
    return static_cast<uint32_t>(number.unsignedValue);
  }

  // A number token; false (nothing read) when the value is something else.
  static bool MaybeNumber(od::value& value, double& out) {
    const std::string_view token = Token(value);
    if (token.empty() || !(token[0] == '-' || IsDigit(token[0]))) return false;
    out = ParseNumber(token).value;
    return true;
  }

  // A text, a number or {"value": N, "units": U}.
  zohost::Value ReadValue(od::value& value) {
    double n = 0;
    if (MaybeNumber(value, n)) return zohost::Value::Number(n);
    const std::string_view token = Token(value);
    if (token.empty()) Decline();
    if (token[0] == '"') return zohost::Value::Text(Text(value));
    if (token[0] != '{') Decline();
    static const char* const kKeys[] = {"value", "units"};
    KeySet seen;
    std::string units;
    for (auto member : Object(value)) {
      od::field field = Take(std::move(member));
      od::value item = field.value();
      if (seen.Take(Key(field), kKeys) == 1) {
        Text(item, units);
        continue;
      }
      if (MaybeNumber(item, n)) continue;
      Text(item, text_);
      if (text_ == "NaN")
        n = std::numeric_limits<double>::quiet_NaN();
      else if (text_ == "Infinity")
        n = std::numeric_limits<double>::infinity();
      else if (text_ == "-Infinity")
        n = -std::numeric_limits<double>::infinity();
      else
        Decline();
    }
    if (!seen.Has(0)) Decline();
    return zohost::Value::Number(n, std::move(units));
  }

  // Set in the order of the file, as the strict reader does, so that the
  // map is built the same way; a repeated name declines.
  zohost::AttributeMap ReadAttributes(od::value& value) {
    zohost::AttributeMap attributes;
    // Small maps are searched; larger ones keep their names in a set.
    constexpr std::size_t kSearched = 16;
    std::size_t count = 0;
    names_.clear();
    for (auto member : Object(value)) {
      od::field field = Take(std::move(member));
      od::value item = field.value();
      // The name moves to a buffer of its own: a value's keys are read too.
      Key(field);
      std::swap(key_, name_);
      if (count < kSearched) {
        if (attributes.Find(name_)) Decline();
      } else {
        if (count == kSearched)
          for (const auto& existing : attributes.Items()) names_.insert(existing.first);
        if (!names_.insert(name_).second) Decline();
      }
      ++count;
      zohost::Value read = ReadValue(item);
      attributes.Set(name_, std::move(read));
    }
    return attributes;
  }

  void ReadHeader(od::object object) {
    static const char* const kKeys[] = {"name", "userInstance", "valid"};
    KeySet seen;
    for (auto member : object) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      switch (seen.Take(Key(field), kKeys)) {
        case 0: Text(value, project_.name); break;
        case 1: project_.userInstance = Uint32(value); break;
        case 2: project_.valid = Bool(value); break;
      }
    }
  }

  void ReadEconomics(od::object object) {
    static const char* const kKeys[] = {"hoursPerYear"};
    KeySet seen;
    for (auto member : object) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      seen.Take(Key(field), kKeys);
      double hours;
      if (!MaybeNumber(value, hours) || !IsHoursPerYear(hours)) Decline();
      project_.economics.hoursPerYear = hours;
    }
  }

  void ReadStreams(od::array items) {
    for (auto element : items) {
      if (release_) release_->Done();
      od::value item = Take(std::move(element));
      static const char* const kKeys[] = {"name", "class", "parent", "attributes"};
      KeySet seen;
      std::string name, parent;
      uint32_t streamClass = 0;
      zohost::AttributeMap attributes;
      for (auto member : Object(item)) {
        od::field field = Take(std::move(member));
        od::value value = field.value();
        switch (seen.Take(Key(field), kKeys)) {
          case 0: Text(value, name); break;
          case 1: streamClass = Uint32(value); break;
          case 2: Text(value, parent); break;
          case 3: attributes = ReadAttributes(value); break;
        }
      }
      if (!seen.Has(0) || !seen.Has(1)) Decline();
      zohost::StreamClass& streams = project_.streamClasses[streamClass];
      if (streams.Find(name)) Decline();
      zohost::Stream& stream = streams.Add(std::move(name));
      if (seen.Has(2)) stream.parent = std::move(parent);
      if (seen.Has(3)) stream.attributes = std::move(attributes);
    }
  }

  void ReadConfigurations(od::object object) {
    static const char* const kKeys[] = {"1805", "1905"};
    static const uint32_t kClasses[] = {kRawMaterials, kProducts};
    KeySet seenClasses;
    for (auto member : object) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      const uint32_t entryClass = kClasses[seenClasses.Take(Key(field), kKeys)];
      zohost::Configuration& configuration = project_.configurations[entryClass];
      static const char* const kConfigurationKeys[] = {"valid", "entries"};
      KeySet seen;
      for (auto inner : Object(value)) {
        od::field innerField = Take(std::move(inner));
        od::value innerValue = innerField.value();
        if (seen.Take(Key(innerField), kConfigurationKeys) == 0)
          configuration.valid = Bool(innerValue);
        else
          ReadEntries(Array(innerValue), configuration);
      }
    }
  }

  void ReadEntries(od::array items, zohost::Configuration& configuration) {
    // Counting first (simdjson skips through the array) spares the
    // configuration's vectors their doubling.
    const std::size_t count = Take(items.count_elements());
    configuration.names.reserve(configuration.names.size() + count);
    configuration.entries.reserve(configuration.entries.size() + count);
    // Listed names with no entry behind them ("exists": false), to find a
    // repeat among them too.
    std::unordered_set<std::string> dangling;
    for (auto element : items) {
      if (release_) release_->Done();
      od::value item = Take(std::move(element));
      static const char* const kKeys[] = {"name", "exists", "valid", "attributes"};
      KeySet seen;
      std::string name;
      bool exists = true, valid = true;
      zohost::AttributeMap attributes;
      for (auto member : Object(item)) {
        od::field field = Take(std::move(member));
        od::value value = field.value();
        switch (seen.Take(Key(field), kKeys)) {
          case 0: Text(value, name); break;
          case 1: exists = Bool(value); break;
          case 2: valid = Bool(value); break;
          case 3: attributes = ReadAttributes(value); break;
        }
      }
      if (!seen.Has(0)) Decline();
      if (!dangling.empty() && dangling.count(name)) Decline();
      if (!exists) {
        if (seen.Has(2) || seen.Has(3) || configuration.entries.count(name)) Decline();
        configuration.names.emplace_back(name);
        dangling.insert(std::move(name));
        continue;
      }
      // A name already there does not add an entry: a repeat.
      const std::size_t before = configuration.entries.size();
      zohost::Entry& entry = configuration.entries[name];
      if (configuration.entries.size() == before) Decline();
      configuration.names.emplace_back(std::move(name));
      if (seen.Has(2)) entry.valid = valid;
      if (seen.Has(3)) entry.attributes = std::move(attributes);
      entry.attributes.Reserve(entry.attributes.Size() + kRoomForRunResults);
    }
  }

  void ReadDatabases(od::object object) {
    for (auto member : object) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      std::string databaseName(Key(field));
      if (project_.databases.count(databaseName)) Decline();
      zohost::Database& database = project_.databases[databaseName];
      for (auto inner : Object(value)) {
        od::field objectField = Take(std::move(inner));
        od::value objectValue = objectField.value();
        std::string objectName(Key(objectField));
        if (database.Find(objectName)) Decline();
        zohost::AttributeMap& target = database.Add(std::move(objectName));
        target = ReadAttributes(objectValue);
      }
    }
  }

  void ReadSimulatorCase(od::object object) {
    zohost::SimulatorCase& simulatorCase = project_.simulatorCase;
    simulatorCase.present = true;
    static const char* const kKeys[] = {"texts", "objects"};
    KeySet seen;
    for (auto member : object) {
      od::field field = Take(std::move(member));
      od::value value = field.value();
      if (seen.Take(Key(field), kKeys) == 0) {
        std::size_t i = 0;
        for (auto element : Array(value)) {
          od::value text = Take(std::move(element));
          if (i == 2) Decline();
          Text(text, simulatorCase.texts[i++]);
        }
        if (i != 2) Decline();
        continue;
      }
      for (auto inner : Object(value)) {
        od::field objectField = Take(std::move(inner));
        od::value objectValue = objectField.value();
        std::string objectName(Key(objectField));
        if (simulatorCase.objects.count(objectName)) Decline();
        zohost::SimCaseObjectData& data = simulatorCase.objects[objectName];
        static const char* const kObjectKeys[] = {"type", "displayName"};
        KeySet objectSeen;
        for (auto part : Object(objectValue)) {
          od::field partField = Take(std::move(part));
          od::value partValue = partField.value();
          if (objectSeen.Take(Key(partField), kObjectKeys) == 0)
            data.type = Uint32(partValue);
          else
            Text(partValue, data.displayName);
        }
      }
    }
  }

  zohost::ProjectData& project_;
  TextRelease* release_;  // nullptr: the text is kept
  std::string key_;   // the key read last
  std::string name_;  // the attribute being read
  std::string text_;  // a text looked at, not kept
  std::unordered_set<std::string> names_;
};

}  // namespace

bool HasFastProjectReader() { return true; }

std::size_t FastReaderPadding() { return simdjson::SIMDJSON_PADDING; }

std::shared_ptr<zohost::ProjectData> FastParseProjectJson(std::string_view text, bool* released) {
  if (released) *released = false;
  // JSON text holds no NUL byte (the strict reader names its place).
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return nullptr;
  auto project = std::make_shared<zohost::ProjectData>();
  bool taken = false;
  {
    od::parser parser;
    od::document document;
    if (parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + FastReaderPadding()))
            .get(document) != simdjson::SUCCESS)
      return nullptr;
    std::optional<TextRelease> release;
    if (released) release.emplace(text, &document);
    try {
      FastReader(*project, release ? &*release : nullptr).ReadRoot(Take(document.get_object()));
      // Nothing may follow the project: past its end there is no location.
      taken = document.current_location().error() == simdjson::OUT_OF_BOUNDS;
    } catch (const Declined&) {
    }
    if (release) *released = release->Released();
  }
  if (!taken) return nullptr;
  return project;
}

}  // namespace opcost::internal
