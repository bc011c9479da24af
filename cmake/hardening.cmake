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

# Adds the flags given, all or none: those the compiler takes together. Some
# are refused alone (GCC rejects -Werror=format-security without -Wformat,
# "-Wformat-security ignored without -Wformat"), so they are checked, and
# added, with the flag they need in one call. The cache variable is named
# after the whole group, so that a build folder configured before a flag got
# its partner checks it again.
function(wav16_add_compile_flags_if_supported)
  string(MAKE_C_IDENTIFIER "WAV16_TAKES${ARGN}" variable)
  check_cxx_compiler_flag("${ARGN}" ${variable})
  if(${variable})
    foreach(flag IN LISTS ARGN)
      add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${flag}>")
    endforeach()
  endif()
endfunction()

if(WIN32)
  return()
endif()

wav16_add_compile_flags_if_supported(-fstack-protector-strong)
wav16_add_compile_flags_if_supported(-fstack-clash-protection)
wav16_add_compile_flags_if_supported(-fcf-protection)
wav16_add_compile_flags_if_supported(-Wformat -Werror=format-security)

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
