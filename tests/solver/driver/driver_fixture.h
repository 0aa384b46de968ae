#pragma once
// Fixtures of the driver tests: a fresh shell (console without a terminal,
// the test catalogue, problem <temp>/prob), fresh records and record store,
// boxes answered from a script and recorded, a fixed free-memory figure, and
// models made from the model writer's description text.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "tests/solver/shell/shell_test_support.h"

namespace drivertest {

struct Box {
    std::string text;
    int kind = 0;
};

class DriverFixture : public shelltest::ShellFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the model of a description (model_text.h) as problem "prob",
    // with its load files; returns nothing, throws on a bad description.
    void write_model(const std::string& description) const;
    // The standard test model: a 2 x 1 x 1 block of 8-node solids fixed at
    // x = 0 with a tip force, and extra description lines.
    void write_block_model(const std::string& extra = "") const;
    // Fresh records and record store for another run in the same test (the
    // problem name stays).
    void fresh_records() const;
    // Reads a .MAS word (item, word) of the problem through its index.
    std::int32_t mas_word(int item, int word) const;
    float mas_real(int item, int word) const;
    // The problem's report (.OUT) as text.
    std::string report_text() const { return read_file("prob.OUT"); }

    std::vector<Box> boxes;        // every box shown, in order
    std::deque<int> answers;       // answers for the next boxes (default OK)
    std::int64_t free_bytes = 64 << 20;  // the free-memory figure of the run
};

// Runs a driver routine that ends the run and returns the common::RunStop's
// reason; -1 when it returned normally.
template <class F>
int stop_reason(F&& f);

} // namespace drivertest

#include "common/run_stop.h"

namespace drivertest {
template <class F>
int stop_reason(F&& f) {
    try {
        f();
    } catch (const common::RunStop& s) {
        return s.reason();
    }
    return -1;
}
} // namespace drivertest
