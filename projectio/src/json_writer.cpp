// The project written as a project file: deterministic (fixed key order,
// attributes by name, streams by class then insertion order) so that equal
// projects give equal text, and exact, so that reading it back gives the
// same project. The text is streamed into a buffer that is flushed as it
// fills, never built as a document: a large project costs its text once.
// The layout is nlohmann's dump(2) (two-space indent, "key": value), which
// files written before keep.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <cmath>
#include <functional>

#include "json_document.h"
#include "opcost/atomic_file.h"
#include "project_checks.h"

namespace opcost {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;

// The ASCII bytes a text is written with as they are: all but the quote,
// the backslash and the control bytes.
struct AsIsBytes {
  bool asIs[256];
  constexpr AsIsBytes() : asIs() {
    for (int c = 0x20; c < 0x80; ++c) asIs[c] = c != '"' && c != '\\';
  }
};
constexpr AsIsBytes kAsIs;

// Whether the 8 bytes at p are all written as they are: none is 0x80 or
// above, below 0x20, a quote or a backslash (a byte-wise subtraction
// borrows into a byte's top bit only below its bound).
inline bool AllAsIs(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
  const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
  const uint64_t flagged = w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                           ((backslash - kOnes) & ~backslash);
  return (flagged & kTops) == 0;
}

// A line break followed by blanks: the start of a line at an indent of up
// to 63 levels (deeper ones add blanks one by one).
constexpr char kBlanks[] =
    "\n                                                               "
    "                                                               ";

class JsonOut {
 public:
  // flush receives the text as it fills the buffer, and the rest at Finish().
  JsonOut(const std::string& target, std::function<void(std::string_view)> flush)
      : target_(target), flush_(std::move(flush)), buffer_(new char[kFlushAt]), end_(buffer_.get() + kFlushAt) {
    at_ = buffer_.get();
  }

  void Finish() {
    Put('\n');
    Flush();
  }

  // Containers: "{" or "[", members each on a line of their own, indented
  // by two spaces a level; empty ones as "{}" and "[]".
  void Open(char bracket) {
    Put(bracket);
    first_.push_back(true);
  }
  void Close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) NewLine();
    Put(bracket);
  }
  // Starts an array item.
  void Item() { Separate(); }
  // Starts an object member.
  void Key(std::string_view key) {
    Separate();
    String(key);
    Put(": ", 2);
  }

  void String(std::string_view text) {
    Put('"');
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end;) {
      // Runs of bytes written as they are, copied at once.
      const char* run = p;
      while (end - p >= 8 && AllAsIs(p)) p += 8;
      while (p < end && kAsIs.asIs[static_cast<unsigned char>(*p)]) ++p;
      Put(run, static_cast<std::size_t>(p - run));
      if (p == end) break;
      const auto c = static_cast<unsigned char>(*p);
      if (c >= 0x80) {
        const std::size_t at = static_cast<std::size_t>(p - begin);
        const std::size_t length = internal::Utf8SequenceLength(text, at);
        if (length == 0) BadUtf8(text, at);
        Put(p, length);
        p += length;
        continue;
      }
      ++p;
      switch (c) {
        case '"': Put("\\\"", 2); break;
        case '\\': Put("\\\\", 2); break;
        case '\b': Put("\\b", 2); break;
        case '\f': Put("\\f", 2); break;
        case '\n': Put("\\n", 2); break;
        case '\r': Put("\\r", 2); break;
        case '\t': Put("\\t", 2); break;
        case '\0': Nul(text);
        default: {
          // The other control bytes (0x20 and up are all written as they are).
          static const char* kHex = "0123456789abcdef";
          const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          Put(escaped, sizeof escaped);
        }
      }
    }
    Put('"');
  }
  void Bool(bool value) { value ? Put("true", 4) : Put("false", 5); }
  template <typename T>
  void Integer(T value) {
    Room(24);
    at_ = std::to_chars(at_, at_ + 24, value).ptr;
  }
  // Whole numbers within 2^53 are written without a fraction ("998", not
  // "998.0"); they read back as the same double. -0 keeps its fraction so
  // that its sign survives. Others in the shortest form that reads back
  // exactly, formatted as nlohmann formats them.
  void Number(double n) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (std::trunc(n) == n && std::fabs(n) <= kExactIntegers && !(n == 0 && std::signbit(n))) {
      Integer(static_cast<int64_t>(n));
      return;
    }
    Room(64);
    at_ = nlohmann::detail::to_chars(at_, at_ + 64, n);
  }

 private:
  void Separate() {
    if (!first_.back()) Put(',');
    first_.back() = false;
    NewLine();
  }
  void NewLine() {
    // A line break and the indent, from a run of blanks kept at hand.
    std::size_t indent = 2 * first_.size();
    Put(kBlanks, 1 + std::min(indent, sizeof kBlanks - 2));
    for (indent -= std::min(indent, sizeof kBlanks - 2); indent > 0; --indent) Put(' ');
  }

  // The text goes into a buffer of kFlushAt bytes, handed to flush_ when full.
  void Room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - at_) < bytes) Flush();
  }
  void Put(char c) {
    Room(1);
    *at_++ = c;
  }
  void Put(const char* text, std::size_t length) {
    while (length > static_cast<std::size_t>(end_ - at_)) {
      const auto part = static_cast<std::size_t>(end_ - at_);
      std::memcpy(at_, text, part);
      at_ += part, text += part, length -= part;
      Flush();
    }
    std::memcpy(at_, text, length);
    at_ += length;
  }
  void Flush() {
    flush_(std::string_view(buffer_.get(), static_cast<std::size_t>(at_ - buffer_.get())));
    at_ = buffer_.get();
  }
  [[noreturn]] void BadUtf8(std::string_view text, std::size_t at) const {
    // JSON text is UTF-8: such a text cannot be saved as a project file.
    static const char* kHex = "0123456789ABCDEF";
    const auto c = static_cast<unsigned char>(text[at]);
    throw ProjectError(target_ + ": cannot save: a name or text is not valid UTF-8 (byte \\x" + kHex[c >> 4] +
                       kHex[c & 0xF] + " at offset " + std::to_string(at) + ")");
  }

  // The host hands names and texts on as C strings, where a NUL byte would
  // end them early ("A\0B" would name "A"): no reader takes one, so no
  // project file is written with one.
  [[noreturn]] void Nul(std::string_view text) const {
    std::string shown;
    for (char c : internal::Excerpt(text)) {
      static const char* kHex = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20) {
        shown += c;
      } else {
        shown += "\\u00";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
      }
    }
    throw ProjectError(target_ + ": cannot save: a name or text holds a NUL byte (\"" + shown +
                       "\"): names and texts cannot hold one");
  }

  const std::string& target_;
  std::function<void(std::string_view)> flush_;
  std::unique_ptr<char[]> buffer_;
  char* const end_;
  char* at_;
  std::vector<bool> first_;  // per open container: nothing in it yet
};

void WriteValue(JsonOut& out, const zohost::Value& value) {
  if (value.isText) return out.String(value.text);
  const double n = value.number;
  const bool finite = std::isfinite(n);
  if (finite && value.text.empty()) return out.Number(n);
  out.Open('{');
  out.Key("value");
  if (finite)
    out.Number(n);
  else
    out.String(std::isnan(n) ? "NaN" : n > 0 ? "Infinity" : "-Infinity");
  if (!value.text.empty()) {
    out.Key("units");
    out.String(value.text);
  }
  out.Close('}');
}

void WriteAttributes(JsonOut& out, const zohost::AttributeMap& attributes) {
  out.Open('{');
  for (const auto& [name, value] : attributes.Items()) {
    out.Key(name);
    WriteValue(out, value);
  }
  out.Close('}');
}

void WriteStreams(JsonOut& out, const zohost::ProjectData& project) {
  out.Open('[');
  for (const auto& [streamClass, members] : project.streamClasses) {
    for (const auto& stream : members.streams) {
      out.Item();
      out.Open('{');
      out.Key("name");
      out.String(stream->name);
      out.Key("class");
      out.Integer(streamClass);
      if (!stream->parent.empty()) {
        out.Key("parent");
        out.String(stream->parent);
      }
      if (stream->attributes.Size() > 0) {
        out.Key("attributes");
        WriteAttributes(out, stream->attributes);
      }
      out.Close('}');
    }
  }
  out.Close(']');
}

void WriteConfiguration(JsonOut& out, const zohost::Configuration& configuration) {
  out.Open('{');
  if (!configuration.valid) {
    out.Key("valid");
    out.Bool(false);
  }
  out.Key("entries");
  out.Open('[');
  for (const std::string* name : internal::SavedNames(configuration)) {
    out.Item();
    out.Open('{');
    out.Key("name");
    out.String(*name);
    auto found = configuration.entries.find(*name);
    if (found == configuration.entries.end()) {
      out.Key("exists");
      out.Bool(false);
    } else {
      if (!found->second.valid) {
        out.Key("valid");
        out.Bool(false);
      }
      if (found->second.attributes.Size() > 0) {
        out.Key("attributes");
        WriteAttributes(out, found->second.attributes);
      }
    }
    out.Close('}');
  }
  out.Close(']');
  out.Close('}');
}

void WriteSimulatorCase(JsonOut& out, const zohost::SimulatorCase& simulatorCase) {
  out.Open('{');
  out.Key("texts");
  out.Open('[');
  for (const auto& text : simulatorCase.texts) {
    out.Item();
    out.String(text);
  }
  out.Close(']');
  if (!simulatorCase.objects.empty()) {
    out.Key("objects");
    out.Open('{');
    for (const auto& [name, data] : simulatorCase.objects) {
      out.Key(name);
      out.Open('{');
      out.Key("type");
      out.Integer(data.type);
      out.Key("displayName");
      out.String(data.displayName);
      out.Close('}');
    }
    out.Close('}');
  }
  out.Close('}');
}

void WriteProject(JsonOut& out, const zohost::ProjectData& project) {
  out.Open('{');
  out.Key("project");
  out.Open('{');
  out.Key("name");
  out.String(project.name);
  if (project.userInstance != 1) {
    out.Key("userInstance");
    out.Integer(project.userInstance);
  }
  if (!project.valid) {
    out.Key("valid");
    out.Bool(false);
  }
  out.Close('}');
  // Only a project that gives its hours has "economics": files without
  // them are written as before.
  if (project.economics.hoursPerYear) {
    out.Key("economics");
    out.Open('{');
    out.Key("hoursPerYear");
    out.Number(*project.economics.hoursPerYear);
    out.Close('}');
  }
  if (!project.streamClasses.empty()) {
    out.Key("streams");
    WriteStreams(out, project);
  }
  if (!project.configurations.empty()) {
    out.Key("configurations");
    out.Open('{');
    for (const auto& [entryClass, configuration] : project.configurations) {
      out.Key(std::to_string(entryClass));
      WriteConfiguration(out, configuration);
    }
    out.Close('}');
  }
  if (!project.databases.empty()) {
    out.Key("databases");
    out.Open('{');
    for (const auto& [name, database] : project.databases) {
      out.Key(name);
      out.Open('{');
      for (const auto& [objectName, attributes] : database.objects) {
        out.Key(objectName);
        WriteAttributes(out, *attributes);
      }
      out.Close('}');
    }
    out.Close('}');
  }
  if (project.simulatorCase.present) {
    out.Key("simulatorCase");
    WriteSimulatorCase(out, project.simulatorCase);
  }
  out.Close('}');
  out.Finish();
}

}  // namespace

std::string ProjectToJson(const zohost::ProjectData& project) {
  std::string text;
  WriteProjectJson(project, [&text](std::string_view part) { text.append(part); });
  return text;
}

void WriteProjectJson(const zohost::ProjectData& project, const std::function<void(std::string_view)>& write) {
  const std::string target = "project";
  internal::CheckSavable(project, target);
  JsonOut out(target, write);
  WriteProject(out, project);
}

void WriteProjectJson(const zohost::ProjectData& project, const std::string& path) {
  CheckReplaceable(path);
  internal::CheckSavable(project, path);
  TempFile temp(path);
  JsonOut out(path, [&temp](std::string_view text) { temp.Write(text); });
  WriteProject(out, project);
  temp.SyncAndClose();
  temp.Replace();
}

}  // namespace opcost
