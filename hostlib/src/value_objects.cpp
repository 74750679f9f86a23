// GetValue/SetValue shared by all value objects, and the slot and string
// holders the getters fill.
#include <cctype>
#include <string>

#include "value_read.h"
#include "zoapi.h"
#include "zohost/model.h"
#include "zohost/run_record.h"

using zohost::Value;

// Zeroed until SetText or SetNumber fills it; number and units hold a number value, text a text
// value, and valid stays false after Reset.
struct CzoSlot::State {
  bool valid = false;
  bool isText = false;
  double number = 0;
  std::string text;
  std::string units;
};

// The name and slot type are not kept; each slot owns one State, freed by the destructor.
CzoSlot::CzoSlot(const char* /*name*/, int /*slotType*/) : state_(new State) {}
CzoSlot::~CzoSlot() { delete state_; }
int CzoSlot::IsValid() const { return state_->valid ? 1 : 0; }
int CzoSlot::IsText() const { return state_->valid && state_->isText ? 1 : 0; }
// A slot that was never set or was Reset has isText false, so it yields an empty text.
const char* CzoSlot::Text() const { return state_->isText ? state_->text.c_str() : ""; }
double CzoSlot::Number() const { return state_->valid && !state_->isText ? state_->number : 0; }
const char* CzoSlot::Units() const { return state_->units.c_str(); }
// Replaces the whole state, so units left from an earlier number are cleared; a null text is
// stored as empty.
void CzoSlot::SetText(const char* text) {
  *state_ = State{true, true, 0, text ? text : "", {}};
}
// The text field is cleared, so Text() gives empty; null units are stored as empty.
void CzoSlot::SetNumber(double number, const char* units) {
  *state_ = State{true, false, number, {}, units ? units : ""};
}
void CzoSlot::Reset() { *state_ = State{}; }

CzoString::CzoString(const char* text) : text_(new std::string(text ? text : "")) {}
CzoString::~CzoString() { delete text_; }
// Returns 1 for an empty text too; each char goes to isspace as unsigned char.
int CzoString::IsBlank() const {
  for (unsigned char c : *text_)
    if (!std::isspace(c)) return 0;
  return 1;
}
const char* CzoString::Text() const { return text_->c_str(); }
void CzoString::Assign(const char* text) { *text_ = text ? text : ""; }

CzoValueObject::~CzoValueObject() = default;

// Only reads need attributes_; writes go through writable_, so a valid object can still refuse
// SetValue.
int CzoValueObject::IsValid() const { return attributes_ != nullptr ? 1 : 0; }

namespace {
const Value* Lookup(const zohost::AttributeMap* attributes, const char* name) {
  if (attributes == nullptr || name == nullptr) return nullptr;
  return attributes->Find(name);
}
}  // namespace

// Returns 0 for a missing name, a number value, or a text that does not fit textSize; text reads
// are not recorded.
int CzoValueObject::GetValue(const char* name, char* text, std::size_t textSize) const {
  return zohost::ReadText(Lookup(attributes_, name), text, textSize);
}

int CzoValueObject::GetValue(const char* name, double& number, char* units,
                             std::size_t unitsSize) const {
  const Value* value = Lookup(attributes_, name);
  // The read is recorded before ReadNumber, even when the name is missing (value null) or the read
  // then fails.
  if (zohost::record::On()) zohost::record::ValueRead(attributes_, name, value);
  return zohost::ReadNumber(value, number, units, unitsSize);
}

int CzoValueObject::GetValue(const char* name, CzoSlot* slot) const {
  const Value* value = Lookup(attributes_, name);
  if (value == nullptr || slot == nullptr) return 0;
  // A number's units travel in Value::text. A missing value returns 0 and leaves the slot as it
  // was.
  if (value->isText)
    slot->SetText(value->text.c_str());
  else
    slot->SetNumber(value->number, value->text.c_str());
  return 1;
}

// flags is not read. The write is recorded after the map is set, with a fresh Value.
int CzoValueObject::SetValue(const char* name, const char* text, int /*flags*/) {
  if (writable_ == nullptr || name == nullptr || text == nullptr) return 0;
  writable_->Set(name, Value::Text(text));
  if (zohost::record::On()) zohost::record::ValueWritten(writable_, name, Value::Text(text));
  return 1;
}

int CzoValueObject::SetValue(const char* name, double number, const char* units, int /*flags*/) {
  if (writable_ == nullptr || name == nullptr) return 0;
  writable_->Set(name, Value::Number(number, units ? units : ""));
  if (zohost::record::On()) zohost::record::ValueWritten(writable_, name, Value::Number(number, units ? units : ""));
  return 1;
}
