// make-model: writes a model database from a model description, or asks an
// earlier run of a problem to be continued.
//
//     make-model DESCRIPTION PROBLEM
//
// writes PROBLEM.MAS, PROBLEM.NOD, ... (the files the description fills) and
// the files of the model preparation: PROBLEM.IDA, PROBLEM.LDT, PROBLEM.LDS.
//
//     make-model --restart END_TIME PROBLEM
//
// marks the existing PROBLEM.MAS for a restart to END_TIME: the next run of
// PROBLEM continues from the last converged step of the run before instead
// of starting afresh. Only the end time (.MAS item 5 word 12) and the restart
// mode (item 7 word 39) change; every other file stays as the run left it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "tools/modelwriter/connector_statements.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_text.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: make-model DESCRIPTION PROBLEM\n"
                         "       make-model --restart END_TIME PROBLEM\n"
                         "writes the model database PROBLEM.MAS, PROBLEM.NOD, ... described in DESCRIPTION,\n"
                         "or marks PROBLEM.MAS so that the next run continues the last one to END_TIME\n");
    return 2;
}

int mark_restart(std::string_view end_text, const std::string& problem) {
    float end = 0;
    const auto [ptr, ec] = std::from_chars(end_text.data(), end_text.data() + end_text.size(), end);
    if (ec != std::errc{} || ptr != end_text.data() + end_text.size() || !std::isfinite(end) || end <= 0) {
        std::fprintf(stderr, "make-model: the end time of a restart must be a positive number, not '%.*s'\n",
                     static_cast<int>(end_text.size()), end_text.data());
        return 2;
    }
    if (!std::filesystem::is_regular_file(problem + ".MAS")) {
        std::fprintf(stderr, "make-model: %s.MAS: no such model database\n", problem.c_str());
        return 1;
    }
    common::PROBLEM_NAME_SLOTS.path[0] = problem;
    float last = 0;
    modeldb::MAS_GET_WORDS(7, 30, 1, &last, 0);
    if (!(last > 0)) {
        modeldb::MAS_CLOSE();
        std::fprintf(stderr, "make-model: %s.MAS holds no converged step to restart from\n", problem.c_str());
        return 1;
    }
    if (end <= last) {
        modeldb::MAS_CLOSE();
        std::fprintf(stderr, "make-model: the end time %g of the restart is not after the last converged time %g\n",
                     static_cast<double>(end), static_cast<double>(last));
        return 1;
    }
    const std::int32_t one = 1;
    const bool written = modeldb::MAS_PUT_WORDS(5, 12, 1, &end, 0) == 1 && modeldb::MAS_PUT_WORDS(7, 39, 1, &one, 1) == 1;
    modeldb::MAS_CLOSE();
    if (!written) {
        std::fprintf(stderr, "make-model: %s.MAS: the restart words could not be written\n", problem.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--restart") return mark_restart(argv[2], argv[3]);
    if (argc != 3) return usage();
    try {
        modelwriter::ModelText model = modelwriter::parse_model_file(argv[1]);
        modelwriter::add_load_records(model.db, model.forces);
        modelwriter::LoadFiles loads = modelwriter::make_load_files(model);
        modelwriter::add_temperatures(model, loads);
        modelwriter::add_time_curve(model.db, loads);
        model.db.write(argv[2]);
        modelwriter::write_load_files(loads, argv[2]);
        modelwriter::write_face_file(model.db, argv[2]);
        modelwriter::write_temperatures(model, loads, argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
