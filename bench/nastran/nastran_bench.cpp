// Time of a whole import (both passes over the deck, the conversion and the
// command file) of a plate of n x n quadrilaterals with a property, a
// material, constraints and a pressure on every element.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "platform/temp_files.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/conversion.h"
#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"

namespace {

void write_plate(const std::filesystem::path& path, int n) {
    std::ofstream out(path);
    // Nodes are numbered from 1, row by row, with n + 1 to a row: for n = 50 the second row starts
    // at 52 and the last node is 2601.
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) out << "GRID," << j * (n + 1) + i + 1 << ",," << i << ".," << j << ".,0.\n";
    int e = 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The corners go round the element, not across it: with n = 50, i = 0 and j = 1 they
            // are 52, 53, 104, 103.
            const int a = j * (n + 1) + i + 1;
            out << "CQUAD4," << e++ << ",1," << a << "," << a + 1 << "," << a + n + 2 << "," << a + n + 1 << "\n";
        }
    // Nastran lets a real drop the E of its exponent, so 2.1+5 is 2.1e5 and 7.8-9 is 7.8e-9. The
    // constraint holds all six components of nodes 1 to n + 1, the row at j = 0.
    out << "PSHELL,1,1,0.1\nMAT1,1,2.1+5,,0.3,7.8-9\nSPC1,1,123456,1,THRU," << n + 1 << "\n";
    out << "PLOAD2,2,1.0,1,THRU," << n * n << "\n";
}

void BM_ImportPlate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    platform::TempDir dir("nastran_bench_");
    const auto previous = std::filesystem::current_path();
    // The deck and the scratch files are named relative to the working directory, so this must
    // come before write_plate and the import.
    std::filesystem::current_path(dir.path());
    write_plate("plate.dat", n);
    using namespace nastran;
    modeldb::select_flavour(modeldb::Flavour::translator);
    modeldb::set_file_namer([](std::string_view s) { return std::filesystem::current_path() / default_scratch_name(s); });
    ImporterServices s;
    s.problem_path = [] { return std::string("plate.dat"); };
    s.arg_count = [] { return 2; };
    s.problem_file_exists = [](std::string_view suffix) { return std::filesystem::exists(default_scratch_name(suffix)); };
    set_importer_services(s);
    for (auto _ : state) {
        // Runs inside the timed loop, so its cost counts as part of each import.
        reset_importer();
        SET_UNITS();
        NAS_OPEN_INPUT();
        READ_NASSET();
        NAS_READ_BULK();
        NAS_CONVERT();
        WRITE_GEO_FILE();
        // Closing may end the run by throwing RunStop; catching it here lets the next iteration
        // start.
        try {
            NAS_CLOSE();
        } catch (const common::RunStop&) {
        }
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    // The store, the services and the working directory outlive this function, so they are put
    // back before the next benchmark runs.
    modeldb::reset_store();
    reset_importer_services();
    std::filesystem::current_path(previous);
}
BENCHMARK(BM_ImportPlate)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
