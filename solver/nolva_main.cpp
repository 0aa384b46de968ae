// NOLVA, the nonlinear structural solver.
#include "solver/shell/shell_runtime.h"
#include "solver/shell/solver_process.h"

int main(int argc, char** argv) {
    // The main program is registered here; until the analysis driver is
    // linked in, the run reads nothing and ends at once through the end of run.
    solver::shell::set_solver_main([] {});
    return solver::shell::solver_process_main(argc, argv);
}
