/*
 * Tests a condition and, when it is false, prints its place and source text, then traps.
 */
#pragma once

// Stops the fuzzer with a crash report when an expectation fails.

#include <cstdio>

// Unlike assert, this stays under NDEBUG, so a condition may do needed work, as the fuzzers' dup2
// and write calls do.
#define FUZZ_EXPECT(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition);          \
            __builtin_trap();                                                                      \
        }                                                                                          \
    } while (false)
