// Utility services (Util32): user messages and text trimming.
#pragma once

#include "zo_export.h"

// Formats like printf and hands the text to the host's message sink.
ZO_HOST_API int m_printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Removes leading and trailing blanks (spaces and tabs) in place.
ZO_HOST_API void text_remove_initial_and_trailing_blanks(char* text);
