# Cross-compiling wav16.exe (64-bit Windows) on Linux with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# Test programs built this way run under Wine, which CTest starts for them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WAV16_MINGW_PREFIX x86_64-w64-mingw32)
# The "-posix" flavour of the compiler: its C++ library has std::thread and
# friends, which GoogleTest expects. wav16 itself uses no threads.
find_program(CMAKE_C_COMPILER NAMES ${WAV16_MINGW_PREFIX}-gcc-posix ${WAV16_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${WAV16_MINGW_PREFIX}-g++-posix ${WAV16_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${WAV16_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WAV16_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WAV16_WINE NAMES wine wine64)
if(WAV16_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WAV16_WINE})
endif()
