// make-model: writes a model database from a model description.
//
//     make-model DESCRIPTION PROBLEM
//
// writes PROBLEM.MAS, PROBLEM.NOD, ... (the files the description fills) and
// the files of the model preparation: PROBLEM.IDA, PROBLEM.LDT, PROBLEM.LDS.
#include <cstdio>
#include <exception>

#include "tools/modelwriter/connector_statements.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/load_records.h"
#include "tools/modelwriter/model_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-model DESCRIPTION PROBLEM\n"
                             "writes the model database PROBLEM.MAS, PROBLEM.NOD, ... described in DESCRIPTION\n");
        return 2;
    }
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
