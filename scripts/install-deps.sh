#!/usr/bin/env bash
# Installs the Debian packages that building and testing op-cost need.
# Does nothing when they are all present.
set -euo pipefail
# Groups beyond the build and test tools: "fuzz" (clang and libFuzzer),
# "memcheck" (valgrind), "bench" (GNU time, for scripts/bench-e2e.sh),
# "browser" (headless Chromium and fonts, for the tests that render the HTML
# report, label "browser").
# "windows" (the mingw-w64 cross compilers, 64- and 32-bit with POSIX
# threads, wine to run the Windows tests, and GoogleTest's sources to build
# it for Windows; scripts/build-windows.sh).
# units: GNU units, the reference the units tests check the price units against.
# libxlsxwriter-dev and pkg-config: the --xlsx workbook; python3-openpyxl:
# the tests that read it back. libsimdjson-dev: the fast reader of project
# files (without it, nlohmann's parser reads them all).
packages=(cmake make g++ binutils libsqlite3-dev nlohmann-json3-dev libsimdjson-dev libgtest-dev libgmock-dev
          libbenchmark-dev units pkg-config libxlsxwriter-dev python3-openpyxl)
for group in "$@"; do
  case "$group" in
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    memcheck) packages+=(valgrind) ;;
    bench) packages+=(time sqlite3) ;;
    browser) packages+=(chromium fonts-dejavu-core) ;;
    windows)
      packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
                 binutils-mingw-w64-i686 wine wine64 googletest curl ca-certificates)
      # npm fetches the SQLite amalgamation's package; a Node.js from
      # elsewhere may bring its own npm.
      command -v npm >/dev/null 2>&1 || packages+=(npm) ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
