// What the host saw while the module ran: per entry of the cost loop, the
// values it read and wrote, the stream values it read, every units
// conversion it asked for and every message it gave. A host application
// uses it to explain each figure and to tie warnings to their rows, from
// what the module really did rather than from a second copy of its rules.
//
// Events are put on the entry the module instantiated last. A run starts
// when the module empties its summary object (DeleteSlots) and its entry
// loop ends with units_close(), which the module calls once after it: later
// instantiations (the main product, the report) are not entries of the
// record, but writes to other objects after it name the entry current at
// the time (the main product's figures are written while it is current).
//
// Recording is off unless started; off, each hook costs one test of a flag.
// Threads: one cost run at a time per process (see zohost/services.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zo_export.h"
#include "zohost/model.h"

namespace zohost {

struct RecordedConversion {
  std::string from;
  std::string to;
  double in = 0;
  double out = 0;
  bool converted = false;
  std::string reason;  // why not, when not converted
};

struct RecordedStreamRead {
  std::string stream;
  uint32_t streamClass = 0;
  std::string attribute;
  bool found = false;
  Value value;  // number and units as read, when found
};

struct RecordedValue {
  std::string attribute;
  bool found = false;
  Value value;
};

struct RecordedMessage {
  std::string format;
  std::string text;
};

struct EntryRecord {
  uint32_t entryClass = 0;
  std::string name;
  // Always kept: conversions that could not be made, and messages.
  std::vector<RecordedConversion> failedConversions;
  std::vector<RecordedMessage> messages;
  // Kept when recording in detail.
  std::vector<RecordedConversion> conversions;  // every one, in order
  std::vector<RecordedStreamRead> streamReads;  // from streams that exist
  std::vector<RecordedValue> reads;             // the entry's own values, numbers only
  std::vector<RecordedValue> writes;
};

// A write to an object other than the current entry after the entry loop
// ended, with the entry current then ("" when none).
struct RecordedLaterWrite {
  std::string attribute;
  std::string currentEntry;
};

struct RunRecord {
  // In the order the loop met them: every entry when recording in detail,
  // else those with a failed conversion or a message.
  std::vector<EntryRecord> entries;
  std::vector<RecordedMessage> otherMessages;  // given with no entry current
  std::vector<RecordedLaterWrite> laterWrites;
};

// Starts a record for the next run(s); detailed adds every conversion,
// stream read and entry value.
ZO_HOST_API void StartRecording(bool detailed);
// Ends recording and hands the record over.
ZO_HOST_API RunRecord StopRecording();

// The hooks the host layer calls. Cheap when recording is off.
namespace record {
bool On();
void RunStarted();
void EntryInstantiated(uint32_t entryClass, const std::string* name, const AttributeMap* attributes);
void LoopEnded();
void Conversion(const char* from, const char* to, double in, double out, bool converted, const std::string& reason);
void StreamOpened(const char* stream, uint32_t streamClass);
void StreamRead(const char* attribute, const Value* value);
void ValueRead(const AttributeMap* object, const char* attribute, const Value* value);
void ValueWritten(const AttributeMap* object, const char* attribute, const Value& value);
void MessageGiven(const char* format, const std::string& text);
}  // namespace record

}  // namespace zohost
