// CStrList: the host's ordered list of texts.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "zoapi.h"
#include "zohost/host_objects.h"

// CStrList keeps its texts in order in a vector it owns and deletes, one Item per text. An Item
// holds no string when a null text was added; that slot still counts in GetLength and reads back
// as null. IsMember and Delete match by content and never match a null slot.
struct CStrList::Item {
  std::optional<std::string> text;
};

CStrList::CStrList() : items_(new std::vector<Item>) {}
CStrList::~CStrList() { delete items_; }

int CStrList::GetLength() const { return static_cast<int>(items_->size()); }

// An index outside 0 to length-1 gives null, as does a null slot.
const char* CStrList::GetTextAt(int index, const void* /*reserved*/) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_->size()) return nullptr;
  const auto& text = (*items_)[static_cast<std::size_t>(index)].text;
  return text ? text->c_str() : nullptr;
}

namespace {
auto FindText(std::vector<CStrList::Item>& items, const char* text) {
  return std::find_if(items.begin(), items.end(),
                      [text](const CStrList::Item& item) { return item.text && *item.text == text; });
}
}  // namespace

int CStrList::IsMember(const char* text) const {
  if (text == nullptr) return 0;
  return FindText(*items_, text) != items_->end() ? 1 : 0;
}

// Only the first matching text is removed; returns 1 if one was, else 0.
int CStrList::Delete(const char* text) {
  if (text == nullptr) return 0;
  auto it = FindText(*items_, text);
  if (it == items_->end()) return 0;
  items_->erase(it);
  return 1;
}

int CStrList::Prepend(const char* text, int /*flags*/) {
  items_->insert(items_->begin(), Item{text ? std::optional<std::string>(text) : std::nullopt});
  return 1;
}

int CStrList::Append(const char* text) {
  items_->push_back(Item{text ? std::optional<std::string>(text) : std::nullopt});
  return 1;
}

void CStrList::Clear() { items_->clear(); }

// Reserves room only; the length stays as it was.
void zohost::HostAccess::Reserve(CStrList& list, std::size_t count) { list.items_->reserve(count); }
