// The project written as a project file: deterministic (fixed key order,
// attributes by name, streams by class then insertion order) so that equal
// projects give equal text, and exact, so that reading it back gives the
// same project.
#include <cmath>

#include "internal.h"

namespace opcost {
namespace {

using internal::Json;

// Appends a member whose key is known to be new, without ordered_map's
// linear search for an existing one.
void Append(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(std::move(key), std::move(value));
}

// Whole numbers within 2^53 are written without a fraction ("998", not
// "998.0"); they read back as the same double. -0 keeps its fraction so
// that its sign survives.
Json NumberJson(double n) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (std::trunc(n) == n && std::fabs(n) <= kExactIntegers && !(n == 0 && std::signbit(n)))
    return Json(static_cast<int64_t>(n));
  return Json(n);
}

Json ValueJson(const zohost::Value& value) {
  if (value.isText) return Json(value.text);
  const double n = value.number;
  const bool finite = std::isfinite(n);
  if (finite && value.text.empty()) return NumberJson(n);
  Json out = Json::object();
  if (finite)
    Append(out, "value", NumberJson(n));
  else
    Append(out, "value", std::isnan(n) ? "NaN" : n > 0 ? "Infinity" : "-Infinity");
  if (!value.text.empty()) Append(out, "units", value.text);
  return out;
}

Json StreamsJson(const zohost::ProjectData& project) {
  Json streams = Json::array();
  for (const auto& [streamClass, members] : project.streamClasses) {
    for (const auto& stream : members.streams) {
      Json item = Json::object();
      Append(item, "name", stream->name);
      Append(item, "class", streamClass);
      if (!stream->parent.empty()) Append(item, "parent", stream->parent);
      if (stream->attributes.Size() > 0) Append(item, "attributes", internal::AttributesToJson(stream->attributes));
      streams.push_back(std::move(item));
    }
  }
  return streams;
}

Json ConfigurationJson(const zohost::Configuration& configuration) {
  Json entries = Json::array();
  for (const std::string* name : internal::SavedNames(configuration)) {
    Json item = Json::object();
    Append(item, "name", *name);
    auto found = configuration.entries.find(*name);
    if (found == configuration.entries.end()) {
      Append(item, "exists", false);
    } else {
      if (!found->second.valid) Append(item, "valid", false);
      if (found->second.attributes.Size() > 0)
        Append(item, "attributes", internal::AttributesToJson(found->second.attributes));
    }
    entries.push_back(std::move(item));
  }
  Json out = Json::object();
  if (!configuration.valid) Append(out, "valid", false);
  Append(out, "entries", std::move(entries));
  return out;
}

Json SimulatorCaseJson(const zohost::SimulatorCase& simulatorCase) {
  Json out = Json::object();
  Append(out, "texts", Json::array({simulatorCase.texts[0], simulatorCase.texts[1]}));
  if (!simulatorCase.objects.empty()) {
    Json objects = Json::object();
    for (const auto& [name, data] : simulatorCase.objects) {
      Json item = Json::object();
      Append(item, "type", data.type);
      Append(item, "displayName", data.displayName);
      Append(objects, name, std::move(item));
    }
    Append(out, "objects", std::move(objects));
  }
  return out;
}

std::string RenderProject(const zohost::ProjectData& project, const std::string& target) {
  Json root = Json::object();
  Json header = Json::object();
  Append(header, "name", project.name);
  if (project.userInstance != 1) Append(header, "userInstance", project.userInstance);
  if (!project.valid) Append(header, "valid", false);
  Append(root, "project", std::move(header));
  if (!project.streamClasses.empty()) Append(root, "streams", StreamsJson(project));
  if (!project.configurations.empty()) {
    Json configurations = Json::object();
    for (const auto& [entryClass, configuration] : project.configurations)
      Append(configurations, std::to_string(entryClass), ConfigurationJson(configuration));
    Append(root, "configurations", std::move(configurations));
  }
  if (!project.databases.empty()) {
    Json databases = Json::object();
    for (const auto& [name, database] : project.databases) {
      Json objects = Json::object();
      for (const auto& [objectName, attributes] : database.objects)
        Append(objects, objectName, internal::AttributesToJson(*attributes));
      Append(databases, name, std::move(objects));
    }
    Append(root, "databases", std::move(databases));
  }
  if (project.simulatorCase.present) Append(root, "simulatorCase", SimulatorCaseJson(project.simulatorCase));
  try {
    return root.dump(2) + "\n";
  } catch (const Json::type_error& e) {
    // The only failure of dump(): a text that is not UTF-8, which JSON cannot hold.
    throw ProjectError(target + ": cannot save: a name or text is not valid UTF-8 (" + e.what() + ")");
  }
}

}  // namespace

namespace internal {
Json AttributesToJson(const zohost::AttributeMap& attributes) {
  Json out = Json::object();
  for (const auto& [name, value] : attributes.Items()) Append(out, name, ValueJson(value));
  return out;
}
}  // namespace internal

std::string ProjectToJson(const zohost::ProjectData& project) {
  internal::CheckSavable(project, "project");
  return RenderProject(project, "project");
}

void WriteProjectJson(const zohost::ProjectData& project, const std::string& path) {
  internal::CheckReplaceable(path);
  internal::CheckSavable(project, path);
  const std::string text = RenderProject(project, path);
  internal::TempFile temp(path);
  temp.Write(text);
  temp.SyncAndClose();
  temp.Replace();
}

}  // namespace opcost
