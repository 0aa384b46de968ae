// The printed step tables.
#include "solver/driver/step_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"

namespace solver::driver {
namespace {

using common::FortranFormat;

const auto& ac() { return modeldb::ANALYSIS_CONTROL; }
bool arc() { return ac().SOLUTION_CONTROL_MODE == 2; }
bool parametric() { return ac().SOLUTION_CONTROL_MODE == 1 || ac().SOLUTION_CONTROL_MODE == 2; }

// The headings must line up with value_line: 6 characters and 3 blanks precede the first heading
// here, I7 and two blanks the first value there, so both start at character 10 and advance by 12.
void column_line() {
    report(FortranFormat("(A,3X,A,5(1X,A)/)"), "  Node", "    X1     ", "    X2     ", "    X3     ", "    R1     ",
           "    R2     ", "    R3     ");
}

// One line per node: the format is read once.
void value_line(std::int32_t node, const std::array<double, 6>& values) {
    static const FortranFormat line("(I7,1X,6(1X,E11.5))");
    report(line, node, values);
}

// The nodes of the printed tables: every defined node, or the output
// ranges (first, last) of the analysis options in their order.
std::vector<std::int32_t> printed_nodes() {
    const auto& nodes = modeldb::NODE_ARRAYS;
    std::vector<std::int32_t> list;
    if (RUN_SIZES.output_requests == 0) {
        for (std::int32_t n = 1; n <= nodes.NODE_COUNT; ++n)
            if (nodes.defined(n)) list.push_back(n);
        return list;
    }
    const auto& words = ac().output_options;
    // The words are read as ten pairs, so k = 3 takes words[6] and words[7]. A zero at either end
    // skips that pair only; later pairs still count.
    for (std::size_t k = 0; k < 10; ++k) {
        const std::int32_t first = words[2 * k], last = words[2 * k + 1];
        if (first == 0 || last == 0) continue;
        // Clipping keeps the labels inside the node arrays: with 50 nodes, a range 40 to 80 gives
        // 40 to 50, and a reversed range gives nothing. Overlapping ranges are not merged, so a
        // shared node is printed twice.
        for (std::int32_t n = std::max(first, 1); n <= std::min(last, nodes.NODE_COUNT); ++n)
            if (nodes.defined(n)) list.push_back(n);
    }
    return list;
}

// The six DOF values of a node from a vector (0 where a DOF has no equation).
template <class V>
std::array<double, 6> node_values(std::int32_t node, const V& vector) {
    std::array<double, 6> out{};
    const auto& ids = equations::EQUATION_NUMBERS;
    for (int d = 1; d <= 6; ++d) {
        // Equation numbers count from 1, so equation 5 is vector[4]. Zero, a negative number or
        // one past the end of this vector leaves the 0 set above.
        const std::int32_t eq = ids.eq(node, d);
        if (eq >= 1 && static_cast<std::size_t>(eq) <= vector.size())
            out[static_cast<std::size_t>(d) - 1] = vector[static_cast<std::size_t>(eq) - 1];
    }
    return out;
}

void table_header(const char* title) {
    const auto& st = STEP_STATE;
    if (arc())
        report(FortranFormat("(/A,A,I5/)"), title, "   f o r   s t e p  ", st.global_step);
    else
        report(FortranFormat("(/A,A,I6,10X,A,E10.4,A/)"), title, "   f o r   s t e p ", st.global_step, "(Time = ",
               st.step_time, ")");
}

} // namespace

void PRINT_DISP() {
    auto& v = VECTORS;
    auto& loop = equations::ELEM_LOOP;
    const auto& st = STEP_STATE;
    if (st.gap_count > 0) contact::GAP_FORCES();
    const bool linear_static = st.NONLINEAR == 0 && RUN_SIZES.ANALYSIS_KIND != 5;
    // The first half of VEL_ACC holds velocities, the second accelerations, the layout STEP_UPDATE
    // also reads: a size of 12 gives m = 6. The spans borrow the vector, so it must not be resized
    // while the tables print.
    const std::size_t m = v.VEL_ACC.size() / 2;
    const std::span<const float> velocity(v.VEL_ACC.data(), m), acceleration(v.VEL_ACC.data() + m, m);
    const std::vector<std::int32_t> nodes = printed_nodes();
    static const char* const titles[3] = {" D i s p l a c e m e n t s", "V e l o c i t i e s       ",
                                          " A c c e l e r a t i o n s"};
    for (int table = 0; table < 3; ++table) {
        if (st.print_tables[static_cast<std::size_t>(table)] == 0) continue;
        table_header(titles[table]);
        if (parametric()) report(FortranFormat("(A,E11.5/)"), " Load parameter = ", CONTROL_STATE.LOAD_PARAM);
        if (table == 0 && loop.ITER_COUNT > 0)
            report(FortranFormat("(A,I5/)"), " Total number of equilibrium iterations performed =", loop.ITER_COUNT);
        column_line();
        ReportBlock block;  // the table in large pieces rather than line by line
        for (const std::int32_t node : nodes) {
            std::array<double, 6> values{};
            if (linear_static || table == 0)
                values = node_values(node, st.INTEGRATION_SCHEME == 3 && table == 0 ? v.DISP_CUR : v.DISP_REF);
            else
                values = node_values(node, table == 1 ? velocity : acceleration);
            value_line(node, values);
        }
        block.end();
    }
    if (LOAD_COUNTS.PRESC_COUNT > 0) PRINT_REACTIONS();
    // Cleared only after the displacement table has reported it. PRESCRIBED_FILTER zeroes
    // prescribed values while this count is 1 or more, so a count left standing can suppress later
    // ones.
    loop.ITER_COUNT = 0;
}

// Walks the restraint table, so the lines follow its order and ignore the output ranges of
// printed_nodes. The values come from PRESC_VALUES, which STEP_UPDATE refills when
// step_update_mode is 1.
void PRINT_REACTIONS() {
    const auto& st = STEP_STATE;
    const auto& v = VECTORS;
    if (arc())
        report(FortranFormat("(/A,A,I5/)"), "R e a c t i o n     F o r c e s", "   f o r   s t e p  ", st.global_step);
    else
        report(FortranFormat("(/A,A,I5,10X,A,E10.4,A/)"), "R e a c t i o n     F o r c e s", "   f o r   s t e p  ",
               st.global_step, "(Time = ", st.step_time, ")");
    column_line();
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& nodes = modeldb::NODE_ARRAYS;
    const std::int32_t neq = LOAD_COUNTS.NEQ;
    ReportBlock block;  // the table in large pieces rather than line by line
    for (const auto& entry : modeldb::RESTRAINT_TABLE.entries) {
        if (entry.code == 0 || !nodes.defined(entry.node)) continue;
        std::array<float, 6> r{};
        for (int d = 1; d <= 6; ++d) {
            const std::int32_t q = ids.eq(entry.node, d);
            // Constrained DOFs are numbered after the NEQ free ones: with NEQ = 100, equation 103
            // gives k = 3 and reads PRESC_VALUES[2]. For q below neq the unsigned cast wraps to a
            // huge value, so q > neq is tested as well.
            const auto k = static_cast<std::size_t>(q - neq);
            if (q > neq && k >= 1 && k <= v.PRESC_VALUES.size()) r[static_cast<std::size_t>(d) - 1] = v.PRESC_VALUES[k - 1];
        }
        // An entry is left out when no component exceeds 1e-30 in size, the cut-off STEP_UPDATE
        // uses when storing them. The test looks at the components before their rotation.
        if (std::none_of(r.begin(), r.end(), [](float x) { return std::fabs(x) > 1e-30; })) continue;
        if (entry.csys != 0) {
            const auto i = static_cast<std::size_t>(entry.node) - 1;
            // TRANS_ROT gets the displaced position in a nonlinear run: a node at X1 = 10 with a
            // DISP_REF of 0.5 is passed as 10.5. A DOF without an equation keeps its original
            // coordinate.
            std::array<double, 3> position{nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
            if (st.NONLINEAR != 0)
                for (int d = 1; d <= 3; ++d) {
                    const std::int32_t q = ids.eq(entry.node, d);
                    if (q >= 1 && static_cast<std::size_t>(q) <= v.DISP_REF.size())
                        position[static_cast<std::size_t>(d) - 1] += v.DISP_REF[static_cast<std::size_t>(q) - 1];
                }
            equations::TRANS_ROT(r, entry.node, entry.csys, position);
        }
        std::array<double, 6> values{};
        std::copy(r.begin(), r.end(), values.begin());
        value_line(entry.node, values);
    }
    block.end();
}

} // namespace solver::driver
