// System databases in folders: each folder's objects file maps object names
// to attributes in the project-file notation.
#include <filesystem>

#include "json_document.h"
#include "json_reader.h"

namespace opcost {

std::shared_ptr<const zohost::SystemDatabase> ReadSystemDatabase(const std::string& folder) {
  const std::string path = folder + "/" + kSystemObjectsFile;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || !std::filesystem::exists(path, ec)) return nullptr;
  const internal::Json root = internal::ParseJsonDocument(internal::ReadTextFile(path), path);
  const internal::JsonPath top;
  if (!root.is_object()) internal::FailAt(path, top, "expected an object of system objects, " + internal::Found(root));
  auto database = std::make_shared<zohost::SystemDatabase>();
  for (const auto& object : root.items())
    database->objects[object.key()] = internal::ReadAttributes(object.value(), top.Key(object.key()), path);
  return database;
}

}  // namespace opcost
