// PLATFORM_BEFORE_LIBRARIES(function): has `function`, a void() with no
// arguments, called as the program starts, before the shared libraries it
// links have run their initialisers (and so before main() and the program's
// own static constructors).
//
// On Linux the call is an entry of the program's .preinit_array, which
// glibc's dynamic loader runs first of all initialisers (glibc's start of a
// statically linked program runs it first too; musl runs no such entries,
// and so nothing is called there). The C library is usable then; the C++ library
// only for what needs none of its own set-up (no streams, no locale). An
// entry counts only in the program itself, not in a shared library, and
// only when the object file that holds it is linked in: write it beside
// code the program calls. The environment seen then is not yet the one the
// libraries' initialisers see: a variable set here does not reach them.
//
// On other systems nothing is called: use it only for what those systems
// need no counterpart of, and mark `function` [[maybe_unused]].
#pragma once

#if defined(__linux__) && defined(__ELF__)
#define PLATFORM_BEFORE_LIBRARIES(function)                                               \
  [[gnu::used,                                                                            \
    gnu::section(".preinit_array")]] static void (*const function##_before_libraries)() = \
      &(function)
#else
#define PLATFORM_BEFORE_LIBRARIES(function) static_assert(true, #function)
#endif
