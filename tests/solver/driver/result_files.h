#pragma once
// Readers of the files a solver run leaves, for the process tests: the
// nodal result file ".LCN" and single words of ".MAS"; and a run of a model
// description through make-model and NOLVA in a folder that is kept (a
// restart runs on the files of the run before it).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace drivertest {

// One step of ".LCN": its directory entry and node records.
struct LcnNode {
    std::int32_t node = 0;
    std::array<double, 6> disp{};
    std::array<float, 6> vel{}, acc{}, reaction{};
};
struct LcnStep {
    std::int32_t first = 0;  // first record of the node block, 0 when the step was not written
    float a = 0, b = 0;      // the directory values (time, or load parameter)
    std::vector<LcnNode> nodes;
    // The record of a node; an empty record when the block lacks it.
    LcnNode of(std::int32_t node) const;
};
class LcnFile {
public:
    explicit LcnFile(const std::filesystem::path& path);
    std::int32_t header(int word) const;
    // Step `step` with its node records: those of the output nodes, or of
    // every node in a full-output step (a block ends where the node numbers
    // stop rising, at the latest after `count` records).
    LcnStep step(std::int32_t step, std::int32_t count = 1'000'000) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// A word of ".MAS" as make-model writes it (item k in data record k behind
// the header, two field-table records and one index record).
std::int32_t mas_word(const std::filesystem::path& mas, int item, int word);
void put_mas_word(const std::filesystem::path& mas, int item, int word, std::uint32_t value);

// make-model on the description, then NOLVA on the problem `stem` in `dir`
// (files of an earlier run stay), with the run's free memory capped at
// `cap_mb` megabytes.
testsupport::SolverRun make_and_run(const std::filesystem::path& dir, const std::string& stem,
                                    const std::string& description, int cap_mb = 64);
// "" when the run converged to its end (make-model wrote the model and the
// run status of ".MAS" is 0), else what went wrong: make-model's message or
// the head of the report.
std::string failure_of(const testsupport::SolverRun& run, const std::filesystem::path& mas);
// NOLVA alone on the problem `stem` in `dir`.
testsupport::SolverRun run_again(const std::filesystem::path& dir, const std::string& stem, int cap_mb = 64);

} // namespace drivertest
