# Cross-building for Windows with Debian's mingw-w64 (POSIX threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DOP_COST_WINDOWS_ARCH=x86_64 ...
# OP_COST_WINDOWS_ARCH is x86_64 (64-bit, the default) or i686 (32-bit).
# scripts/build-windows.sh sets everything up.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT OP_COST_WINDOWS_ARCH)
  set(OP_COST_WINDOWS_ARCH x86_64)
endif()
set(OP_COST_WINDOWS_ARCH ${OP_COST_WINDOWS_ARCH} CACHE STRING "x86_64 or i686")
set(CMAKE_SYSTEM_PROCESSOR ${OP_COST_WINDOWS_ARCH})
set(OP_COST_WINDOWS_TRIPLET ${OP_COST_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${OP_COST_WINDOWS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OP_COST_WINDOWS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OP_COST_WINDOWS_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${OP_COST_WINDOWS_TRIPLET}-objdump CACHE FILEPATH "")

# Libraries built for Windows beside the build (GoogleTest) are looked
# for below OP_COST_WINDOWS_PREFIXES too.
set(CMAKE_FIND_ROOT_PATH /usr/${OP_COST_WINDOWS_TRIPLET} ${OP_COST_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) linked in, so
# that the programs and DLLs need nothing but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
