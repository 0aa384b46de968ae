// NOLVA, the nonlinear structural solver.
#include "solver/driver/main_program.h"
#include "solver/shell/solver_process.h"

int main(int argc, char** argv) {
    solver::driver::install_run_control();
    return solver::shell::solver_process_main(argc, argv);
}
