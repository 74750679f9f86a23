// What a project must be to be saved, checked the same way when a file or
// store is read: a reader refuses what a writer could not express.
#include <unordered_map>
#include <unordered_set>

#include "internal.h"

namespace opcost::internal {
namespace {

std::string Quoted(const std::string& name) { return "\"" + Excerpt(name) + "\""; }

// "a -> b -> c -> a", shortened when the loop is long.
std::string Chain(const zohost::StreamClass& streams, const std::vector<std::size_t>& loop) {
  constexpr std::size_t kShown = 8;
  std::string out;
  for (std::size_t i = 0; i < loop.size() && i < kShown; ++i) out += Quoted(streams.streams[loop[i]]->name) + " -> ";
  if (loop.size() > kShown) out += "... -> ";
  return out + Quoted(streams.streams[loop.front()]->name);
}

// A text as a message shows it: cut, with control bytes as \u00NN.
std::string Visible(const std::string& text) {
  std::string out = "\"";
  for (char c : Excerpt(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      out += c;
      continue;
    }
    static const char* kHex = "0123456789ABCDEF";
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out + "\"";
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The first name or text of the project that holds a NUL byte, described;
// empty when there is none. The host hands names and texts on as C
// strings, where a NUL byte would end them early ("A\0B" would name "A"),
// and neither format keeps one.
std::string FindNul(const zohost::ProjectData& project) {
  const auto attributes = [](const zohost::AttributeMap& map, const std::string& owner) -> std::string {
    for (const auto& [name, value] : map.Items()) {
      if (HasNul(name)) return "the name of attribute " + Visible(name) + " of " + owner;
      if (HasNul(value.text))
        return std::string(value.isText ? "the text" : "the units") + " of attribute " + Visible(name) + " of " + owner;
    }
    return {};
  };
  if (HasNul(project.name)) return "the project name " + Visible(project.name);
  for (const auto& [streamClass, streams] : project.streamClasses) {
    for (const auto& stream : streams.streams) {
      const std::string owner = "stream " + Visible(stream->name) + " of class " + std::to_string(streamClass);
      if (HasNul(stream->name)) return owner;
      if (HasNul(stream->parent)) return "the parent " + Visible(stream->parent) + " of " + owner;
      if (std::string found = attributes(stream->attributes, owner); !found.empty()) return found;
    }
  }
  for (const auto& [entryClass, configuration] : project.configurations) {
    const std::string inClass = " of class " + std::to_string(entryClass);
    for (const auto& name : configuration.names)
      if (name && HasNul(*name)) return "entry " + Visible(*name) + inClass;
    for (const auto& [name, entry] : configuration.entries) {
      if (HasNul(name)) return "entry " + Visible(name) + inClass;
      if (std::string found = attributes(entry.attributes, "entry " + Visible(name) + inClass); !found.empty())
        return found;
    }
  }
  for (const auto& [databaseName, database] : project.databases) {
    if (HasNul(databaseName)) return "database " + Visible(databaseName);
    for (const auto& [name, object] : database.objects) {
      const std::string owner = "object " + Visible(name) + " of database " + Visible(databaseName);
      if (HasNul(name)) return owner;
      if (std::string found = attributes(*object, owner); !found.empty()) return found;
    }
  }
  const zohost::SimulatorCase& simulatorCase = project.simulatorCase;
  for (const std::string& text : simulatorCase.texts)
    if (HasNul(text)) return "the simulator-case text " + Visible(text);
  for (const auto& [name, object] : simulatorCase.objects) {
    if (HasNul(name)) return "simulator-case object " + Visible(name);
    if (HasNul(object.displayName))
      return "the display name " + Visible(object.displayName) + " of simulator-case object " + Visible(name);
  }
  return {};
}

}  // namespace

std::optional<StreamProblem> FindStreamProblem(uint32_t streamClass, const zohost::StreamClass& streams) {
  const std::string inClass = " of class " + std::to_string(streamClass);
  const std::size_t count = streams.streams.size();
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!index.emplace(streams.streams[i]->name, i).second)
      return StreamProblem{i, "duplicate stream " + Quoted(streams.streams[i]->name) + inClass};
  }
  // Each stream's chain is walked once: 1 marks the walk in progress, 2 a
  // stream whose chain is known to end.
  std::vector<char> state(count, 0);
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < count; ++start) {
    walk.clear();
    std::size_t at = start;
    while (state[at] == 0) {
      state[at] = 1;
      walk.push_back(at);
      const zohost::Stream& stream = *streams.streams[at];
      if (stream.parent.empty()) break;
      auto parent = index.find(stream.parent);
      if (parent == index.end())
        return StreamProblem{at, "stream " + Quoted(stream.name) + " names parent " + Quoted(stream.parent) +
                                     ", which is no stream" + inClass};
      at = parent->second;
    }
    if (state[at] == 1 && !streams.streams[at]->parent.empty()) {
      // Back at a stream of this walk: the chain loops from there.
      std::vector<std::size_t> loop;
      std::size_t from = 0;
      while (walk[from] != at) ++from;
      loop.assign(walk.begin() + static_cast<std::ptrdiff_t>(from), walk.end());
      return StreamProblem{at, "the parent chain of stream " + Quoted(streams.streams[at]->name) + inClass +
                                   " loops: " + Chain(streams, loop)};
    }
    for (std::size_t w : walk) state[w] = 2;
  }
  return std::nullopt;
}

void CheckSavable(const zohost::ProjectData& project, const std::string& target) {
  if (const std::string where = FindNul(project); !where.empty())
    throw ProjectError(target + ": cannot save: a NUL byte in " + where + " (names and texts cannot hold one)");
  for (const auto& [entryClass, configuration] : project.configurations) {
    if (!IsEntryClass(entryClass))
      throw ProjectError(target + ": cannot save: entry class " + std::to_string(entryClass) +
                         " (only 1805 and 1905 are kept)");
  }
  for (const auto& [streamClass, streams] : project.streamClasses) {
    if (auto problem = FindStreamProblem(streamClass, streams))
      throw ProjectError(target + ": cannot save: " + problem->what);
  }
}

std::vector<const std::string*> SavedNames(const zohost::Configuration& configuration) {
  std::vector<const std::string*> names;
  names.reserve(configuration.names.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(configuration.names.size());
  for (const auto& name : configuration.names)
    if (name && seen.insert(*name).second) names.push_back(&*name);
  return names;
}

}  // namespace opcost::internal
