# The hardening a distribution gives its own programs, for every target of the
# build (the tool, its tests, the benchmark and the fuzzer alike).
#
# Linux, as Debian builds with hardening=+all: the stack protector on every
# function with an array or an address taken, stack clash probes, control-flow
# protection (CET end-branch markers), the checked variants of the C
# library's string and memory functions, format strings that cannot be
# attacker-controlled, a position-independent executable, and relocations
# resolved at start and then made read-only.
#
# Windows: ASLR with high entropy and NX, the linker's defaults, checked by
# tests/windows/test_resources.py. No stack protector there: its runtime,
# libssp, seeds the canary through CryptGenRandom, so even linked statically
# it adds ADVAPI32 to the DLLs the exe imports, which are to be KERNEL32 and
# msvcrt alone.
include(CheckCXXCompilerFlag)

function(wav16_add_compile_flags_if_supported)
  foreach(flag IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "WAV16_HAS${flag}" variable)
    check_cxx_compiler_flag("${flag}" ${variable})
    if(${variable})
      add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
    endif()
  endforeach()
endfunction()

if(WIN32)
  return()
endif()

wav16_add_compile_flags_if_supported(-fstack-protector-strong -fstack-clash-protection -fcf-protection
                                     -Wformat -Werror=format-security)

# The checked functions work only with optimisation (the C library warns
# without it), and the sanitizers put their own checks on the same calls.
# Any value the environment's flags set is replaced, not redefined.
if(NOT (WAV16_SANITIZE OR WAV16_FUZZ))
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

add_link_options(-Wl,-z,relro -Wl,-z,now)
