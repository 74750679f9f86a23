#!/usr/bin/env bash
# Checks a Windows build of the module: its export table names exactly
# api_op_cost_calc_total_cost_init, undecorated (a __stdcall export would
# read _api_op_cost_calc_total_cost_init@16), and it needs no DLL but
# Windows' own and the host layer (the C++ runtime is linked in).
#   check_export.sh OBJDUMP op_cost.dll
set -euo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll")
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -u)
echo "$dll"
echo "exports: $exports"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
status=0
if [ "$exports" != "api_op_cost_calc_total_cost_init" ]; then
  echo "FAIL: the export table should hold api_op_cost_calc_total_cost_init alone" >&2
  status=1
fi
while read -r name; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | zohost.dll) ;;
    *) echo "FAIL: $dll needs $name" >&2; status=1 ;;
  esac
done <<<"$imports"
exit $status
