# The hardening Debian gives its programs, in every build type: stack
# protector, stack clash protection, control-flow protection (endbr64 at each
# function an indirect call may reach), FORTIFY's checked string and I/O
# calls, position-independent executables, and full RELRO with BIND_NOW.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "JDSALES_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()

# FORTIFY needs the optimiser (glibc warns and checks nothing at -O0, as in
# the Debug build) and is left out of the sanitizer builds: ASan intercepts
# the plain functions, not their checked forms, so it would see less. The
# compiler may define a level of its own; this one wins.
if(NOT JDSALES_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-Wl,-z,relro -Wl,-z,now)
