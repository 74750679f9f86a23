// Replacing a store file that other processes may hold open.
#pragma once

#include <string>

#include "opcost/atomic_file.h"

namespace opcost::internal {

// Renames temp over the store at path. The file there is locked first, as
// a writer of it would lock it, so that nobody has it open in a
// transaction or in WAL mode; only then are its companions cleared and
// the new file renamed in. A connection that had the old file open without
// a transaction reads the old file whole afterwards (its descriptor keeps
// it), and SQLite refuses to write a file that was renamed over.
void ReplaceStoreFile(TempFile& temp, const std::string& path, int busyTimeoutMs);

}  // namespace opcost::internal
