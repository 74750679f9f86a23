// op-cost: puts an hourly price on a plant's raw materials and products.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "check_command.h"
#include "commands.h"
#include "opcost/project_io.h"
#include "standard_output.h"

namespace {

// The same text goes to standard output for help and version requests, and to standard error with
// status 2 when no command is given at all.
const char kUsage[] = R"(usage: op-cost COMMAND [ARGS]

Commands:
  run PROJECT [options]        cost the project's raw materials and products
  import PROJECT.json STORE    create a store from a project file
  export STORE [FILE]          write a store as a project file (stdout without FILE)
  show PROJECT                 show the results a project holds, without running
  check PROJECT [options]      list the project's mistakes before a run (writes nothing)
  convert VALUE FROM TO        convert a finite value between two units

PROJECT is a project file (JSON) or a store (SQLite).

Options of run:
  --class raw|products|all|1805|1905
                      entry classes to run (default: those the project
                      configures, raw materials first; all when it has none)
  --database NAME     object database for the results (default: the
                      project's only database)
  --out DIR           folder for RawRes.txt and ProdRes.txt (default: .)
  --system-dir DIR    system data folder, holding QJPROP (default: the data
                      shipped with op-cost; "" leaves it unset)
  --save FILE         write the project after the run (JSON when FILE ends
                      in .json, else a store); a project file given as
                      PROJECT is never changed, a store is updated in place
  --format text|json  how results are printed (default: text)
  --explain           show, per entry, how its figures came about
  --allow-unit-warnings
                      exit 0 even when a unit conversion could not be
                      made (the entries it affected are still marked)
  --hours-per-year H  operating hours for the yearly figures, above 0 and at
                      most 8784 (default: the project's "economics", else
                      8000); kept with the results on a store or --save
  --unit-cost [CLASS:]NAME=VALUE
                      cost the entry NAME at VALUE, in its own unit-cost
                      units, for this run (repeatable; CLASS 1805 or 1905
                      when both classes have NAME). A project file is not
                      changed; a store, updated in place, keeps the new
                      price with the results it gave, as --save does
  --lock-timeout SECONDS
                      how long to wait for another writer of a store
                      before giving up (default: 10)
  --html FILE         also write the results as an HTML report: one page
                      (no script, nothing fetched) with the plant figures,
                      a margin chart, and per class the table and a chart
                      of the costs per hour; prints on A4 and Letter
  --xlsx FILE         also write the results as a workbook whose costs,
                      totals and plant figures are live formulas: change a
                      unit cost or the hours and it recomputes (open this,
                      not a CSV file, in a spreadsheet)
  --csv FILE          also write the entries as CSV (RFC 4180)

Options of show: --class, --database, --format, --hours-per-year, --html,
  --xlsx and --csv as for run (the files say "from saved results").

Options of check: --class, --database, --system-dir and --format as for run;
  --ignore CODE[:ENTRY]
                      accept a finding (of one entry, or all of CODE): it is
                      listed as ignored and does not count; repeatable
  Exit status of check: 0 no error found, 1 at least one error, 2 an input
  that cannot be read.

Exit status: 0 everything asked for was done; 1 the command ran but the
result is not clean (a class run failed; a unit conversion the module asked
for could not be made, so some costs are wrong, unless
--allow-unit-warnings; an output could not be written after the results
were kept: standard error says what was kept); 2 nothing
was done (a usage error, an input that cannot be read, an output refused
before anything was written).

Every output (reports, --save, export FILE, import STORE) is checked before
anything is written and replaced whole through a temporary file beside it;
an output that is an input, or another output, is refused.
)";

}  // namespace

namespace {

// The output of --help and --version, checked like any other.
int PrintOut(const char* text) {
  // Help and version text pass through the same output path as command results, so a failed write
  // shows up in the exit status.
  opcost::cli::WriteOut(text);
  return opcost::cli::FinishStandardOutput();
}

// Maps the command word to its handler and returns that handler's status. Any UsageError,
// ProjectError or std::exception that escapes is printed on standard error and ends in status 2.
int Dispatch(const std::string& command, const opcost::cli::Args& args) {
  using namespace opcost::cli;
  try {
    if (command == "run") return RunCommand(args);
    if (command == "import") return ImportCommand(args);
    if (command == "export") return ExportCommand(args);
    if (command == "show") return ShowCommand(args);
    if (command == "check") return CheckCommand(args);
    // A convert status is raised to FinishStandardOutput's status when that is higher, so an
    // output problem is not hidden behind 0. For example, 0 and 1 give 1.
    if (command == "convert") {
      const int status = ConvertCommand(args);
      return std::max(status, FinishStandardOutput());
    }
    // An unknown command is thrown as a UsageError, so it gets the same hint and status as any
    // other usage mistake.
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    PrintError(std::string(e.what()) + " (see op-cost --help)");
  } catch (const opcost::ProjectError& e) {
    PrintError(e.what());
  } catch (const std::exception& e) {
    PrintError(e.what());
  }
  // Reached only after one of the handlers above has printed its message.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace opcost::cli;
  // Runs before anything is written, including the usage text.
  PrepareStandardOutput();
  // argv[0], the program's own path, is left out, so args[0] is the command word.
  Args args(argv + 1, argv + argc);
  // With no arguments there is nothing to run: usage goes to standard error and the status is 2,
  // as for other usage errors.
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // "help" is accepted only as the command word. The dashed forms are also looked for after the
  // command.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return PrintOut(kUsage);
  // OP_COST_VERSION is joined to the literals at compile time, so it must expand to a string
  // literal.
  if (args[0] == "--version") return PrintOut("op-cost " OP_COST_VERSION "\n");
  const std::string command = args[0];
  // The command word is removed so each handler sees only its own arguments.
  args.erase(args.begin());
  // Any argument equal to --help or -h prints the usage instead of running the command, wherever
  // it stands. This includes after "--" and as an option's value, as in "op-cost run p.json --out
  // -h".
  for (const auto& arg : args)
    if (arg == "--help" || arg == "-h") return PrintOut(kUsage);
  return Dispatch(command, args);
}
