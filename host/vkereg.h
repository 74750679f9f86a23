// Install registry (vkereg): directories the host was installed with.
#pragma once

#include "zo_export.h"

// Copies the directory stored under key into buffer (size bytes with its
// NUL). Non-zero on success; 0 when the key is not set or the directory
// does not fit, in which case the buffer is left untouched.
ZO_HOST_API int VkeRegGetInstallDir(const char* key, char* buffer, int size);
