// Checks for the Win32 test programs, which run under Wine without a test framework: a failed
// check prints its file, line and expression and counts towards the exit code.
#pragma once

#include <cstdio>

inline int& checkFailures() {
    static int failures = 0;
    return failures;
}

#define CHECK(condition)                                                              \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++checkFailures();                                                        \
        }                                                                             \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                  \
    do {                                                                                            \
        const long long a_ = static_cast<long long>(actual), e_ = static_cast<long long>(expected); \
        if (a_ != e_) {                                                                             \
            std::printf("%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
            ++checkFailures();                                                                      \
        }                                                                                           \
    } while (0)

#define CHECK_NEAR(actual, expected, tolerance)                                                              \
    do {                                                                                                     \
        const long long a_ = static_cast<long long>(actual), e_ = static_cast<long long>(expected);          \
        if (a_ < e_ - (tolerance) || a_ > e_ + (tolerance)) {                                                \
            std::printf("%s:%d: %s is %lld, expected %lld within %d\n", __FILE__, __LINE__, #actual, a_, e_, \
                        static_cast<int>(tolerance));                                                        \
            ++checkFailures();                                                                               \
        }                                                                                                    \
    } while (0)
