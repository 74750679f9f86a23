// What a project must be to be saved, checked the same way when a file or
// store is read: a reader refuses what a writer could not express.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "json_document.h"
#include "project_checks.h"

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

}  // namespace

std::optional<StreamProblem> FindStreamProblem(uint32_t streamClass, const zohost::StreamClass& streams) {
  const std::string inClass = " of class " + std::to_string(streamClass);
  const std::size_t count = streams.streams.size();
  // The host's own index of names, built afresh: the class's may not
  // match its streams (a host may add streams to the list directly).
  zohost::NameIndex index;
  index.reserve(count);
  const auto nameAt = [&](std::size_t i) -> std::string_view { return streams.streams[i]->name; };
  for (std::size_t i = 0; i < count; ++i) {
    if (index.find_or_insert(streams.streams[i]->name, i, nameAt) != zohost::NameIndex::npos)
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
      const std::size_t parent = index.find(stream.parent, nameAt);
      if (parent == zohost::NameIndex::npos)
        return StreamProblem{at, "stream " + Quoted(stream.name) + " names parent " + Quoted(stream.parent) +
                                     ", which is no stream" + inClass};
      at = parent;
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

std::string ShownNumber(double n) {
  char digits[32];
  if (std::trunc(n) == n && std::fabs(n) < 1e15) {  // whole: no exponent
    std::snprintf(digits, sizeof digits, "%.0f", n);
    return digits;
  }
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, n);
    if (std::strtod(digits, nullptr) == n) break;
  }
  return digits;
}

void CheckSavable(const zohost::ProjectData& project, const std::string& target) {
  CheckSavable(project, target, [](uint32_t) { return false; });
}

void CheckSavable(const zohost::ProjectData& project, const std::string& target,
                  const std::function<bool(uint32_t)>& checked) {
  if (const auto& hours = project.economics.hoursPerYear; hours && !IsHoursPerYear(*hours))
    throw ProjectError(target + ": cannot save: the hours per year, " + ShownNumber(*hours) + ", are not " +
                       kHoursPerYearRange);
  for (const auto& [entryClass, configuration] : project.configurations) {
    if (!IsEntryClass(entryClass))
      throw ProjectError(target + ": cannot save: entry class " + std::to_string(entryClass) +
                         " (only 1805 and 1905 are kept)");
  }
  for (const auto& [streamClass, streams] : project.streamClasses) {
    if (checked(streamClass)) continue;
    if (auto problem = FindStreamProblem(streamClass, streams))
      throw ProjectError(target + ": cannot save: " + problem->what);
  }
}

std::vector<const std::string*> SavedNames(const zohost::Configuration& configuration) {
  std::vector<const std::string*> names;
  names.reserve(configuration.names.size());
  zohost::NameIndex seen;  // positions in names
  seen.reserve(configuration.names.size());
  const auto nameAt = [&](std::size_t i) -> std::string_view { return *names[i]; };
  for (const auto& name : configuration.names) {
    // The name's place is taken before it is there: nameAt is asked only
    // of names already listed.
    if (!name || seen.find_or_insert(*name, names.size(), nameAt) != zohost::NameIndex::npos) continue;
    names.push_back(&*name);
  }
  return names;
}

}  // namespace opcost::internal
