#pragma once
// Rounds, seed and optional round time limit of a bounded fuzz test.
//
// Every fuzz test of the suite runs a small, fixed number of rounds from a
// fixed seed, so that the suite stays quick and repeatable on a slow machine.
// A deliberate, longer search sets the environment (tools/run-fuzz.sh does):
//   <NAME>_FUZZ_ROUNDS, <NAME>_FUZZ_SEED   for one test (NAME as the test's prefix),
//   FUZZ_ROUNDS, FUZZ_SEED                for every fuzz test at once,
//   FUZZ_ROUND_LIMIT                      seconds a single round may take before
//                                         the program aborts with its input
//                                         (off unless set: in the suite a hang is
//                                         caught by the ctest timeout instead).
#include <cstdlib>
#include <string>

namespace testsupport {

struct FuzzSettings {
    unsigned seed;
    int rounds;
    int round_limit_seconds;  // 0: no limit inside the test
};

namespace detail {
inline const char* fuzz_variable(const std::string& prefix, const char* name) {
    if (const char* v = std::getenv((prefix + "_FUZZ_" + name).c_str()); v && *v) return v;
    const std::string common = std::string("FUZZ_") + name;
    if (const char* v = std::getenv(common.c_str()); v && *v) return v;
    return nullptr;
}
}  // namespace detail

// The settings of the fuzz test named by prefix ("NASTRAN", "STORE", ...).
inline FuzzSettings fuzz_settings(const std::string& prefix, unsigned default_seed, int default_rounds) {
    FuzzSettings s{default_seed, default_rounds, 0};
    if (const char* v = detail::fuzz_variable(prefix, "SEED")) s.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    if (const char* v = detail::fuzz_variable(prefix, "ROUNDS")) {
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0) s.rounds = static_cast<int>(n);
    }
    if (const char* v = std::getenv("FUZZ_ROUND_LIMIT"); v && *v) {
        const long n = std::strtol(v, nullptr, 10);
        if (n > 0) s.round_limit_seconds = static_cast<int>(n);
    }
    return s;
}

}  // namespace testsupport
