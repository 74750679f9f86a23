// Symbol visibility of the host libraries. The host layer is built as a
// shared library; everything it offers to the module and to host
// applications is marked ZO_HOST_API, the rest stays hidden.
#pragma once

#if defined(_WIN32)
#  if defined(ZO_HOST_BUILDING)
#    define ZO_HOST_API __declspec(dllexport)
#  else
#    define ZO_HOST_API __declspec(dllimport)
#  endif
#else
#  define ZO_HOST_API __attribute__((visibility("default")))
#endif
