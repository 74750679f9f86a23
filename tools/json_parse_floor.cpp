// The floor under reading a project file: simdjson (On-Demand) loads the
// file and walks every value in it, building nothing. scripts/bench-e2e.sh
// times it beside op-cost's own reading of the same file.
//   op-cost-json-floor FILE
// prints the number of values seen; status 1 when the file is not JSON.
#include <simdjson.h>

#include <cstdio>

namespace {

namespace od = simdjson::ondemand;

simdjson::error_code Walk(od::value value, std::size_t& count) {
  ++count;
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto error = value.get_object().get(object)) return error;
      for (auto member : object) {
        od::field field;
        if (auto error = std::move(member).get(field)) return error;
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return error;
        if (auto error = Walk(field.value(), count)) return error;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array array;
      if (auto error = value.get_array().get(array)) return error;
      for (auto item : array) {
        od::value element;
        if (auto error = std::move(item).get(element)) return error;
        if (auto error = Walk(element, count)) return error;
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::string: return value.get_string().error();
    case od::json_type::number: return value.get_double().error();
    case od::json_type::boolean: return value.get_bool().error();
    case od::json_type::null: return value.is_null().error();
  }
  return simdjson::SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: op-cost-json-floor FILE\n");
    return 2;
  }
  simdjson::padded_string text;
  if (auto error = simdjson::padded_string::load(argv[1]).get(text)) {
    std::fprintf(stderr, "op-cost-json-floor: %s: %s\n", argv[1], simdjson::error_message(error));
    return 2;
  }
  od::parser parser;
  od::document document;
  std::size_t count = 0;
  simdjson::error_code error = parser.iterate(text).get(document);
  if (!error) {
    od::value root;
    error = document.get_value().get(root);
    if (!error) error = Walk(root, count);
  }
  if (error) {
    std::fprintf(stderr, "op-cost-json-floor: %s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  std::printf("%zu values\n", count);
  return 0;
}
