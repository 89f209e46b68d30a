# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-x86-64-win32).
# The programs carry libgcc and libstdc++ inside them, so they need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_velmo_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_velmo_mingw}-gcc-win32 ${_velmo_mingw}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_velmo_mingw}-g++-win32 ${_velmo_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_velmo_mingw}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${_velmo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler checks build a library: a test program has main(), not the wide entry points.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Wide-character entry points (wWinMain, wmain) and the GUI subsystem; a console program of the
# build links with -mconsole after these.
set(CMAKE_C_FLAGS_INIT "-municode")
set(CMAKE_CXX_FLAGS_INIT "-municode")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-municode -mwindows -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
