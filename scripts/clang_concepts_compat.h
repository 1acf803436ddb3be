// Included first when clang reads the code (clang-tidy, the fuzzers): the
// standard library of g++ 12 offers <expected> only to compilers that report
// full C++20 concepts, which this clang supports but does not yet report.
#pragma clang diagnostic ignored "-Wbuiltin-macro-redefined"
#pragma clang diagnostic ignored "-Wmacro-redefined"
#undef __cpp_concepts
#define __cpp_concepts 202002L
