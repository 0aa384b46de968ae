// make-model: writes a model database from a model description.
//
//     make-model DESCRIPTION PROBLEM
//
// writes PROBLEM.MAS, PROBLEM.NOD, ... (the files the description fills).
#include <cstdio>
#include <exception>

#include "tools/modelwriter/model_text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-model DESCRIPTION PROBLEM\n"
                             "writes the model database PROBLEM.MAS, PROBLEM.NOD, ... described in DESCRIPTION\n");
        return 2;
    }
    try {
        const modelwriter::ModelText model = modelwriter::parse_model_file(argv[1]);
        model.db.write(argv[2]);
        if (!model.forces.empty())
            std::fprintf(stderr,
                         "make-model: note: %zu nodal force(s) described are not written: the writer does not "
                         "make the load files yet\n",
                         model.forces.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-model: %s\n", e.what());
        return 1;
    }
    return 0;
}
