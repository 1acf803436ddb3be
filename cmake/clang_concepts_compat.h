// Included first in every file by CMakeLists.txt, for compilers that need it
// alone (clang 16 with g++ 12's standard library): that library offers
// <expected> only where __cpp_concepts is at least 202002L, and clang 16
// announces 201907L although it supports everything <expected> uses.
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#pragma clang diagnostic ignored "-Wmacro-redefined"
#undef __cpp_concepts
#define __cpp_concepts 202002L
