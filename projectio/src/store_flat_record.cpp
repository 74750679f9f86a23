/*
 * Flattens streams, entries and database objects into records through Flat, which clears out
 * first, so out holds only the new record.
 */
#include "store_flat_record.h"

namespace opcost::internal {

void FlattenStream(const zohost::Stream& stream, std::string& out) {
  Flat(out).Text(stream.name).Text(stream.parent).Attributes(stream.attributes);
}

void FlattenEntry(const std::string& name, const zohost::Entry* entry, std::string& out) {
  // A null entry flattens with an empty attribute list, written as a count of zero.
  static const zohost::AttributeMap kNone;
  Flat(out)
      .Text(name)
      .Flag(entry != nullptr)
      .Flag(!entry || entry->valid)
      .Attributes(entry ? entry->attributes : kNone);
}

void FlattenObject(const std::string& name, const zohost::AttributeMap& attributes, std::string& out) {
  Flat(out).Text(name).Attributes(attributes);
}

}  // namespace opcost::internal
