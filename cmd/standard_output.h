// Standard output, written whole or known not to be. Every command writes
// its output through WriteOut and asks FinishOut at the end whether all of
// it arrived: a full disk or a closed terminal must not pass for success.
// A reader that closed the pipe early (op-cost ... | head) wanted no more:
// that ends the output quietly.
#pragma once

#include <string>
#include <string_view>

namespace opcost::cli {

// Ignores SIGPIPE, so that a closed pipe is an error of write() that
// FinishOut can tell apart, not a signal that ends the process.
void PrepareStandardOutput();

// Writes text; after the first failure, writes nothing more.
void WriteOut(std::string_view text);

enum class OutputEnd { kWhole, kClosedByReader, kFailed };
// How the output ended; for kFailed, reason tells why.
OutputEnd FinishOut(std::string* reason);

// For a command whose only output is standard output: 0 when it was
// written whole or its reader closed it, else 2 with an error line.
int FinishStandardOutput();

}  // namespace opcost::cli
