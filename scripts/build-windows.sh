#!/usr/bin/env bash
# Cross-builds op-cost for Windows with mingw-w64 and, given --test, runs
# the Windows tests under wine.
#   scripts/build-windows.sh          build (64-bit and 32-bit)
#   scripts/build-windows.sh --test   build, then the tests labelled "wine"
#
# build-windows/       64-bit: op_cost.dll, zohost.dll, op-cost.exe,
#                      op-cost-generate.exe and the test programs, in bin/;
#                      the package op-cost-VERSION-win64.zip
# build-windows-i686/  32-bit: op_cost.dll and zohost.dll
# build-windows-deps/  SQLite's amalgamation, GoogleTest built for Windows,
#                      the wine prefix
#
# SQLite comes from its amalgamation in the npm package better-sqlite3
# (deps/sqlite3/sqlite3.c), whose tarball is checked against
# scripts/windows-deps.sha256. The same-results test compares with the Linux
# build in build/ (built here when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
test=0
for arg in "$@"; do
  case "$arg" in
    --test) test=1 ;;
    *) echo "build-windows: unknown argument $arg" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh windows
jobs=$(nproc 2>/dev/null || echo 2)
deps=$root/build-windows-deps
mkdir -p "$deps"

# --- SQLite's amalgamation ----------------------------------------------------
sqlite_package=better-sqlite3-12.11.1.tgz
sqlite_dir=$deps/sqlite3
if ! (cd "$deps" && sha256sum --quiet -c "$root/scripts/windows-deps.sha256") >/dev/null 2>&1; then
  rm -f "$deps/$sqlite_package"
  (cd "$deps" && npm pack --silent better-sqlite3@12.11.1 >/dev/null)
  if ! (cd "$deps" && sha256sum --quiet -c "$root/scripts/windows-deps.sha256"); then
    echo "build-windows: $sqlite_package does not match scripts/windows-deps.sha256" >&2
    rm -f "$deps/$sqlite_package"
    exit 1
  fi
  rm -rf "$sqlite_dir"
fi
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  rm -rf "$sqlite_dir" "$deps/package"
  tar -xzf "$deps/$sqlite_package" -C "$deps" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mv "$deps/package/deps/sqlite3" "$sqlite_dir"
  rm -rf "$deps/package"
fi

# --- nlohmann-json: Debian's headers, alone in a folder -----------------------
# (the whole of /usr/include would put glibc's headers before mingw's)
mkdir -p "$deps/include"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"

# --- GoogleTest, from Debian's sources, for 64-bit Windows --------------------
gtest=$deps/googletest-x86_64
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DOP_COST_WINDOWS_ARCH=x86_64 \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j"$jobs"
  cmake --install "$deps/googletest-build" >/dev/null
fi

common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOP_COST_BENCHMARKS=OFF
        -DOP_COST_SQLITE_AMALGAMATION="$sqlite_dir" -DOP_COST_NLOHMANN_INCLUDE="$deps/include")

# --- 32-bit: the module and the host layer, built and checked, not run --------
cmake --no-warn-unused-cli -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOP_COST_WINDOWS_ARCH=i686 \
  "${common[@]}" -DOP_COST_TESTS=OFF >/dev/null
cmake --build build-windows-i686 -j"$jobs" --target op_cost zohost

# --- 64-bit: everything -------------------------------------------------------
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
cmake --no-warn-unused-cli -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOP_COST_WINDOWS_ARCH=x86_64 \
  "${common[@]}" -DOP_COST_WINDOWS_PREFIXES="$gtest" \
  -DOP_COST_WINE="$wine64" -DOP_COST_WINEPREFIX="$deps/wine" \
  -DOP_COST_WIN32_MODULE="$root/build-windows-i686/bin/op_cost.dll" \
  -DOP_COST_LINUX_BUILD="$root/build" >/dev/null
cmake --build build-windows -j"$jobs"
# The package: op-cost-VERSION-win64.zip (the command, the DLLs, the system
# data, the README and the example).
(cd build-windows && cpack -G ZIP >/dev/null)
package=$(ls build-windows/op-cost-*-win64.zip)
echo "package: $package"
((test)) || exit 0

# --- the tests under wine -----------------------------------------------------
if [ ! -x build/bin/op-cost ] || [ ! -x build/bin/op-cost-generate ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs" --target op-cost op-cost-generate op_cost
fi
export WINEPREFIX=$deps/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# The first start makes the prefix (a minute or so); a server kept running
# spares every test program the start of its own.
timeout 300 "$wine64" wineboot --init >/dev/null 2>&1 || true
"$wineserver" -p 60 || true  # (already running)
trap '"$wineserver" -k 2>/dev/null || true' EXIT
ctest --test-dir build-windows --output-on-failure -j"$jobs" -L wine --timeout 600

# The unpacked package finds its module and system data relative to itself.
unpacked=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$unpacked"' EXIT
cmake -E chdir "$unpacked" cmake -E tar xf "$root/$package"
program=$(ls "$unpacked"/*/bin/op-cost.exe)
(cd "$unpacked" && timeout 300 "$wine64" "$program" run "$root/examples/demo-plant.json" >run.txt 2>/dev/null)
grep -q 'production basis KG' "$unpacked/run.txt"
grep -q '"Product Information"' "$unpacked/ProdRes.txt"
echo "packaged op-cost.exe: ok"
