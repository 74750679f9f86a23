// User messages (m_printf), text trimming and the unit warnings the host
// keeps for its application.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util32.h"
#include "zohost/run_record.h"
#include "zohost/services.h"

namespace zohost {
namespace {
// An empty sink, at the start or after either reset, makes m_printf write to standard error
// instead.
FullMessageSink& Sink() {
  static FullMessageSink sink;
  return sink;
}
std::vector<std::string>& UnitWarnings() {
  static std::vector<std::string> warnings;
  return warnings;
}
}  // namespace

void SetMessageSink(FullMessageSink sink) { Sink() = std::move(sink); }

void SetMessageSink(std::nullptr_t) { Sink() = nullptr; }

// A text-only sink is wrapped to take the whole message and pass on its text alone; an empty one
// resets to the default, as nullptr does.
void SetMessageSink(MessageSink sink) {
  if (!sink) {
    Sink() = nullptr;
    return;
  }
  Sink() = [sink = std::move(sink)](const Message& message) { sink(message.text); };
}

void AddUnitWarning(std::string warning) { UnitWarnings().push_back(std::move(warning)); }

// Swapping with an empty vector hands the warnings over without a copy and leaves the store empty
// for the next run.
std::vector<std::string> TakeUnitWarnings() {
  std::vector<std::string> taken;
  taken.swap(UnitWarnings());
  return taken;
}

}  // namespace zohost

int m_printf(const char* format, ...) {
  if (format == nullptr) return 0;
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // vsnprintf uses up a va_list, so the second pass that writes the text needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One byte more for the terminator vsnprintf writes, which pop_back then drops: "%d" with 42
    // gives length 2 and text "42".
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  // A formatting error is neither recorded nor shown; an empty text (length 0) still goes to the
  // record and the sink.
  if (length < 0) return 0;
  if (zohost::record::On()) zohost::record::MessageGiven(format, text);
  if (auto& sink = zohost::Sink())
    sink(zohost::Message{format, text});
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  return length;
}

// Only spaces and tabs count as blanks, and the text is shifted left in place: "  a b\t" becomes
// "a b".
void text_remove_initial_and_trailing_blanks(char* text) {
  if (text == nullptr) return;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t length = std::strlen(text);
  while (length > 0 && blank(text[length - 1])) --length;
  std::size_t start = 0;
  while (start < length && blank(text[start])) ++start;
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
}
