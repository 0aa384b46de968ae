#pragma once
// Fixture of the material tests: the driver's test set-up (boxes recorded,
// report in a temporary problem folder), the record store registered, and
// material tables of 20 sets.
#include <string>

#include "tests/solver/driver/driver_fixture.h"

namespace mattest {

class MaterialFixture : public drivertest::DriverFixture {
protected:
    void SetUp() override;
    // Sizes the material tables (20 sets, temperature factors 1) and sets
    // EX, NUXY and density of set m.
    static void tables(std::int32_t m = 1, double ex = 1000.0, double nu = 0.3);
    // The report so far.
    std::string report() const;
    bool has(const std::string& part) const { return report().find(part) != std::string::npos; }
    bool box_shown(int number) const;
    // Runs f, which may end the run; the report is opened again afterwards.
    template <class F>
    int stops(F&& f) {
        const int reason = drivertest::stop_reason(std::forward<F>(f));
        reopen();
        return reason;
    }
    static void reopen();
};

} // namespace mattest
