// Stand-ins of the equation layer's element services (see the header).
#include "solver/equations/assembly/pending_element_services.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/property_tables.h"
#include "solver/materials/temperature_data.h"
#include "solver/shell/message_boxes.h"

namespace solver::equations {

ElemUpdateCtl ELEM_UPDATE_CTL;
ElemMatrixBuf ELEM_MATRIX_BUF;
BlockRange BLOCK_RANGE;

namespace {
const common::RecordReset resets[] = {
    common::RecordReset{[] { ELEM_UPDATE_CTL.reset(); }},
    common::RecordReset{[] { ELEM_MATRIX_BUF.reset(); }},
    common::RecordReset{[] { BLOCK_RANGE.reset(); }},
};

// Decimal digit k (from 1, the units digit) of a layout code.
std::int32_t digit(std::int64_t code, int k) {
    for (int i = 1; i < k; ++i) code /= 10;
    return static_cast<std::int32_t>(code % 10);
}

// The last free equation of the block being assembled.
std::int32_t block_last() {
    return BLOCK_RANGE.last > 0 ? BLOCK_RANGE.last : EQUATION_NUMBERS.NEQ;
}
} // namespace

void ELEM_LAYOUT(std::int32_t midside1, std::int32_t midside2, std::int32_t type_code,
                 std::int32_t& integration_code, std::int32_t option) {
    auto& c = elements::ELEM_NODE_COUNTS;
    c.present.fill(0);
    int corners = 0, optional = 0, per_node = 3;
    switch (type_code) {
    case 6: corners = 8; optional = 12; break;
    case 23: corners = 4; optional = 6; break;
    case 8: corners = 4; optional = 4; per_node = 2; break;
    case 22: corners = 3; optional = 3; per_node = 2; break;
    default: return;
    }
    int nodes = corners;
    for (int k = 1; k <= optional; ++k) {
        // The first ten optional nodes take the digits of the first word, the
        // others those of the second.
        const std::int32_t d = k <= 10 ? digit(midside1, k) : digit(midside2, k - 10);
        if (d >= 1) {
            c.present[static_cast<std::size_t>(k - 1)] = 1;
            ++nodes;
        }
    }
    c.node_count = nodes;
    c.dof_count = per_node * nodes;
    switch (type_code) {
    case 6: integration_code = (nodes > 8 && option > 0) ? 3 : 2; break;
    case 23:
        if (option <= 0) integration_code = nodes == 4 ? 1 : 4;
        else if (option == 1) integration_code = 4;
        else integration_code = nodes == 10 ? 16 : 4;
        break;
    case 8: integration_code = (nodes > 4 && midside2 > 0) ? 3 : 2; break;
    case 22: integration_code = nodes == 3 ? 1 : (midside2 > 1 ? 6 : 3); break;
    default: break;
    }
    c.integration_code = integration_code;
}

void ZERO_ARG(std::int32_t& word) { word = 0; }

void GROUP_START(std::int32_t, std::int32_t, std::int32_t dimension_kind) {
    auto& reset = driver::STEP_RESET;
    reset.min_subincrements = 1;
    const std::int32_t w8 = modeldb::GROUP_TABLE.word(elements::CUR_GROUP.group, 8);
    reset.creep_switch = w8;
    auto& ff = elements::FORMULATION_FLAGS;
    ff.bulk_switch = (w8 >= 2 && dimension_kind <= 3) ? w8 - 1 : 0;
    ff.length_exponent = dimension_kind == 3 ? static_cast<double>(1.0f / 3.0f) : 0.5;
}

bool IN_RANGES(std::int32_t element) {
    const auto& ranges = modeldb::ANALYSIS_CONTROL.output_ranges;
    bool any = false;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const std::int32_t first = ranges[i], last = ranges[i + 1];
        if (last == 0) continue;
        any = true;
        if (element >= first && element <= last) return true;
    }
    return !any;
}

void IN_BLOCK(std::int32_t& skip, std::span<const std::int32_t> map, std::int32_t dofs) {
    ELEM_UPDATE_CTL.ELEM_ACTIVE = 1;
    const std::int32_t first = BLOCK_RANGE.first, last = block_last(), neq = EQUATION_NUMBERS.NEQ;
    bool in_range = false, beyond = false;
    for (std::int32_t i = 0; i < dofs && static_cast<std::size_t>(i) < map.size(); ++i) {
        const std::int32_t r = map[static_cast<std::size_t>(i)];
        if (r >= first && r <= last) in_range = true;
        if (r > last && r <= neq) beyond = true;
    }
    ELEM_UPDATE_CTL.ELEM_LAST_BLOCK = beyond ? 0 : -1;
    if (!in_range && !beyond && first == 1) skip = 0;
    else skip = in_range ? 0 : -1;
}

void GATHER_DU(std::span<const std::int32_t> map, std::int32_t dofs, std::span<double> out, std::int32_t kind) {
    const auto& v = driver::VECTORS;
    for (std::int32_t i = 0; i < dofs && static_cast<std::size_t>(i) < out.size(); ++i) {
        out[static_cast<std::size_t>(i)] = 0.0;
        const std::int32_t r = static_cast<std::size_t>(i) < map.size() ? map[static_cast<std::size_t>(i)] : 0;
        if (r <= 0) continue;
        const auto j = static_cast<std::size_t>(r - 1);
        double value = 0;
        switch (kind) {
        case 1: value = j < v.DISP_DIR.size() ? v.DISP_DIR[j] : 0.0; break;
        case 3: value = j < v.VEL_ACC.size() ? v.VEL_ACC[j] : 0.0; break;
        default:
            value = (j < v.DISP_CUR.size() ? v.DISP_CUR[j] : 0.0) - (j < v.DISP_REF.size() ? v.DISP_REF[j] : 0.0);
            break;
        }
        out[static_cast<std::size_t>(i)] = std::abs(value) <= 1e-50 ? 0.0 : value;
    }
}

void ASM_KBLOCK(std::span<const double> packed, std::span<const std::int32_t> map, std::int32_t dofs) {
    const auto& diag = driver::VECTORS.DIAG_ADDR;
    auto& work = driver::WORK_ARRAY;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    if (!work.base || diag.size() < static_cast<std::size_t>(neq) + 1) return;
    auto* a = reinterpret_cast<double*>(work.base.get());
    const std::int64_t capacity = work.words / 2;
    const std::int32_t first = BLOCK_RANGE.first, last = block_last();
    for (std::int32_t i = 1; i <= dofs; ++i) {
        const std::int32_t r = map[static_cast<std::size_t>(i - 1)];
        if (r < first || r > last) continue;
        const std::int64_t c = diag[static_cast<std::size_t>(r - 1)] - diag[static_cast<std::size_t>(first - 1)] + 1;
        for (std::int32_t j = 1; j <= dofs; ++j) {
            const std::int32_t s = map[static_cast<std::size_t>(j - 1)];
            if (s <= 0 || s > r) continue;
            const std::int64_t at = c + (r - s) - 1;
            if (at < 0 || at >= capacity) continue;
            a[at] += packed[static_cast<std::size_t>(elements::PACKED_INDEX_B(i, j, dofs) - 1)];
        }
    }
}

void ASM_FINT(std::span<double> global, std::span<const std::int32_t> map, std::int32_t forces_only,
              std::int32_t dofs, std::span<const double> fint) {
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    for (std::int32_t i = 0; i < dofs; ++i) {
        const std::int32_t r = map[static_cast<std::size_t>(i)];
        if (r == 0) continue;
        if (forces_only < 1 && (r < 1 || r > neq)) continue;
        if (r < 1 || static_cast<std::size_t>(r) > global.size()) continue;
        global[static_cast<std::size_t>(r - 1)] -= fint[static_cast<std::size_t>(i)];
    }
}

void ASM_ADD(std::span<double> global, std::span<const std::int32_t> map, std::span<const double> element,
             std::int32_t dofs) {
    for (std::int32_t i = 0; i < dofs; ++i) {
        const std::int32_t r = map[static_cast<std::size_t>(i)];
        if (r >= 1 && static_cast<std::size_t>(r) <= global.size())
            global[static_cast<std::size_t>(r - 1)] += element[static_cast<std::size_t>(i)];
    }
}

void TRANS_EMAT(std::span<double>, std::span<double>, std::span<const std::int32_t>, std::int32_t, std::int32_t) {
    // Stand-in: nodal coordinate systems come with the equation layer's
    // transforms; no node has one here.
}

std::int32_t TRANS_MAT(std::int32_t, std::span<double>) { return 0; }

double PROPRT(std::int32_t id, double temperature) {
    const std::int32_t set = elements::CUR_GROUP.material_set;
    if (id >= 1 && id <= 25) {
        double value = 0;
        if (id == 15) {
            value = 0;  // the immersed-pipe value table comes with the pipe element
        } else {
            value = materials::prop_entry(materials::slot_of_id(id), set);
        }
        if (driver::ELEM_PROP_TABLES.temp_flags[static_cast<std::size_t>(id - 1)] != 0) {
            double factor = 1;
            materials::MAT_PROP_AT_TEMP(factor, temperature, set, id);
            value *= factor;
        }
        return value;
    }
    const float args[1] = {static_cast<float>(id)};
    shell::MSG_BOX(10584, args, 2);
    driver::report_line("");
    driver::report_line("");
    driver::report_line("");
    driver::report_line("          Error: Property id number is out of range for PROPRT(id,..)");
    driver::report_line("");
    driver::report_line("          Acceptable ranges:  id=[1,25]  or id=[-ij], (i=1,6&j=i,6)");
    if (id < 0) driver::report_line("          (the anisotropic material matrix is not built yet in this version)");
    driver::RUN_END();
}

void SORT3D(double& a, double& b, double& c) {
    if (b > a) std::swap(a, b);
    if (c > b) std::swap(b, c);
    if (b > a) std::swap(a, b);
}

void SORT3F(float& a, float& b, float& c) {
    if (b > a) std::swap(a, b);
    if (c > b) std::swap(b, c);
    if (b > a) std::swap(a, b);
}

} // namespace solver::equations
