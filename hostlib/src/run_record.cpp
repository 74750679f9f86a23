// The run record: see zohost/run_record.h.
#include "zohost/run_record.h"

namespace zohost {
namespace {

struct Recorder {
  bool on = false;
  bool detailed = false;
  bool inLoop = true;
  RunRecord record;
  // The entry instantiated last: its name (the configuration's own key,
  // stable while the run lasts) and class; its record is made on its first
  // event, so that a plain record costs nothing for an entry without one.
  const std::string* currentKey = nullptr;
  uint32_t currentClass = 0;
  EntryRecord* current = nullptr;
  const AttributeMap* currentAttributes = nullptr;
  std::string currentName;                 // after the loop
  std::string stream;                      // the stream opened last
  uint32_t streamClass = 0;
};

Recorder& State() {
  static Recorder recorder;
  return recorder;
}

// The current entry's record during the loop; null when there is none.
EntryRecord* Current(Recorder& r) {
  if (r.current == nullptr && r.currentKey != nullptr && r.inLoop) {
    r.record.entries.push_back(EntryRecord{});
    r.current = &r.record.entries.back();
    r.current->entryClass = r.currentClass;
    r.current->name = *r.currentKey;
  }
  return r.current;
}

// No entry is current: a run starts, or its entry loop ends.
void ForgetCurrent(Recorder& r) {
  r.currentKey = nullptr;
  r.current = nullptr;
  r.currentAttributes = nullptr;
  r.currentName.clear();
}

}  // namespace

void StartRecording(bool detailed) {
  Recorder& r = State();
  r = Recorder{};
  r.on = true;
  r.detailed = detailed;
}

RunRecord StopRecording() {
  Recorder& r = State();
  RunRecord taken = std::move(r.record);
  r = Recorder{};
  return taken;
}

namespace record {

bool On() { return State().on; }
void RunStarted() {
  Recorder& r = State();
  if (!r.on) return;
  r.inLoop = true;
  ForgetCurrent(r);
}

void EntryInstantiated(uint32_t entryClass, const std::string* name, const AttributeMap* attributes) {
  Recorder& r = State();
  if (!r.on) return;
  r.currentAttributes = attributes;
  if (!r.inLoop) {
    r.currentName = name ? *name : std::string();
    return;
  }
  r.currentKey = name;
  r.currentClass = entryClass;
  r.current = nullptr;
  // Every entry of the loop has its record when recording in detail.
  if (r.detailed) Current(r);
}

void LoopEnded() {
  Recorder& r = State();
  if (!r.on) return;
  r.inLoop = false;
  ForgetCurrent(r);
}

void Conversion(const char* from, const char* to, double in, double out, bool converted, const std::string& reason) {
  Recorder& r = State();
  if (!r.on || (converted && !r.detailed) || Current(r) == nullptr) return;
  RecordedConversion c{from ? from : "", to ? to : "", in, out, converted, reason};
  if (r.detailed) r.current->conversions.push_back(c);
  if (!converted) r.current->failedConversions.push_back(std::move(c));
}

void StreamOpened(const char* stream, uint32_t streamClass) {
  Recorder& r = State();
  if (!r.detailed || !r.on || r.current == nullptr) return;
  r.stream = stream ? stream : "";
  r.streamClass = streamClass;
}

void StreamRead(const char* attribute, const Value* value) {
  Recorder& r = State();
  if (!r.detailed || !r.on || r.current == nullptr) return;
  RecordedStreamRead read;
  read.stream = r.stream;
  read.streamClass = r.streamClass;
  read.attribute = attribute ? attribute : "";
  read.found = value != nullptr;
  if (value) read.value = *value;
  r.current->streamReads.push_back(std::move(read));
}

void ValueRead(const AttributeMap* object, const char* attribute, const Value* value) {
  Recorder& r = State();
  if (!r.detailed || !r.on || r.current == nullptr || object != r.currentAttributes || attribute == nullptr) return;
  if (value != nullptr && value->isText) return;
  RecordedValue read{attribute, value != nullptr, value ? *value : Value{}};
  r.current->reads.push_back(std::move(read));
}

void ValueWritten(const AttributeMap* object, const char* attribute, const Value& value) {
  Recorder& r = State();
  if (!r.on || attribute == nullptr) return;
  if (r.inLoop) {
    if (r.detailed && r.current != nullptr && object == r.currentAttributes)
      r.current->writes.push_back(RecordedValue{attribute, true, value});
    return;
  }
  if (object != r.currentAttributes) r.record.laterWrites.push_back(RecordedLaterWrite{attribute, r.currentName});
}

void MessageGiven(const char* format, const std::string& text) {
  Recorder& r = State();
  if (!r.on) return;
  RecordedMessage message{format ? format : "", text};
  if (Current(r) != nullptr)
    r.current->messages.push_back(std::move(message));
  else
    r.record.otherMessages.push_back(std::move(message));
}

}  // namespace record
}  // namespace zohost
