#pragma once
// A few lines of test harness for the plain C++ Windows tests: each check
// prints what failed; a skip prints why; the exit status is 1 on any failure.

#include <cstdio>
#include <string>

namespace check {

inline int failures = 0;

inline void equal(const std::string &actual, const std::string &expected, const char *what)
{
    if (actual == expected)
        return;
    ++failures;
    std::printf("FAIL %s: got \"%s\", expected \"%s\"\n", what, actual.c_str(), expected.c_str());
}

inline void equal(long long actual, long long expected, const char *what)
{
    if (actual == expected)
        return;
    ++failures;
    std::printf("FAIL %s: got %lld, expected %lld\n", what, actual, expected);
}

inline void that(bool ok, const char *what, const std::string &detail = {})
{
    if (ok)
        return;
    ++failures;
    std::printf("FAIL %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
}

inline void skip(const char *what, const std::string &reason)
{
    std::printf("SKIP %s: %s\n", what, reason.c_str());
}

inline void note(const std::string &text)
{
    std::printf("     %s\n", text.c_str());
}

inline int result(const char *name)
{
    std::printf("%s %s\n", failures ? "FAIL" : "PASS", name);
    std::fflush(stdout);
    return failures ? 1 : 0;
}

} // namespace check
