#include "solver/equations/assembly/group_start.h"

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/materials/material_services.h"

namespace solver::equations {

GroupStartWords GROUP_START_WORDS;
static const common::RecordReset reset_group_start_words{[] { GROUP_START_WORDS.reset(); }};

void GROUP_START(std::int32_t pass_argument, std::int32_t material_option, std::int32_t element_kind) {
    auto& g = GROUP_START_WORDS;
    auto& reset = driver::STEP_RESET;
    auto& hb = driver::HIST_BUFFER;
    const auto& st = driver::STEP_STATE;
    const std::int32_t group = elements::CUR_GROUP.group;
    const auto word = [&](int w) { return modeldb::GROUP_TABLE.word(group, w); };
    // 1.
    reset.min_subincrements = 1;
    reset.element_scales = {1.0, 1.0};
    reset.group_switch = 1;
    KERNEL_WORDS.user_kind_word = 2;
    hb.user_material_switch = 0;
    hb.user_axes = 0;
    hb.history_switch = 0;
    g.user_output_switch = 1;
    ELEM_BUFFERS.ELEM2_FLAG = driver::LOAD_STEP_CTL.second_vector_switch;
    // 2.
    if (material_option < 0) return;
    // A user material keeps its point state in a history record of its own
    // per element and point when the group's user-element switch (word 5)
    // asks for one, and always for the user plasticity models 103 and 104,
    // whose points would otherwise share one state across the elements.
    g.user_history_length = word(5) > 100 || material_option == 103 || material_option == 104 ? 126 : 0;
    // 3.
    const std::int32_t w8 = word(8);
    if (element_kind >= 5) {
        g.GRP_OPT_A = 0;
        g.GRP_OPT_B = 0;
        // The beam-section option of the analysis control is not among the
        // options read, so a beam group always starts without section results.
        if (element_kind == 6) g.beam_section_results.fill(0.0);
    } else if (element_kind > 3 || w8 < 2) {
        g.GRP_OPT_A = w8;
        g.GRP_OPT_B = 0;
    } else {
        g.GRP_OPT_A = 0;
        g.GRP_OPT_B = w8 - 1;
        g.GRP_OPT_W = element_kind == 3 ? static_cast<double>(1.0f / 3.0f) : 0.5;
    }
    // 4.
    const bool plastic = material_option == 1 || material_option == 2 || material_option == 3 || material_option == 13;
    if (plastic && word(9) > 0 && reset.strain_limit <= 0.0101) reset.strain_limit = 1.0f;
    // 5.
    if (material_option > 100) {
        materials::USRMAT_FLAGS(element_kind, material_option);
        g.user_work.fill(0.0);
        g.user_work8.fill(0.0);
        if (element_kind == 5 && g.user_output_request != 0) g.user_output_mark = 1;
    } else if (g.GRP_OPT_A >= 0) {
        return;
    }
    // 6.
    if (g.stress_record_switch == 1) g.stress_record.fill(0.0);
    auto& s = g.snapshot;
    s.global_step = st.global_step;
    s.iteration = ELEM_LOOP.ITER_COUNT;
    s.stiff_keep = ELEM_LOOP.STIFF_KEEP;
    s.stress_pass_kind = st.STRESS_PASS_KIND;
    s.pass_argument = pass_argument;
    s.increment = st.dt;
    s.start_time = st.step_time;
    if (ELEM_LOOP.ITER_COUNT < 1 && st.STRESS_PASS_KIND == 0) s.start_time -= st.dt;
}

void HIST_STEP(std::span<const double> strain, std::span<double> stress, std::span<double> D, std::int32_t code,
               std::int32_t element_class, std::int32_t point, std::int32_t points, std::int32_t n, std::int32_t) {
    auto& hb = driver::HIST_BUFFER;
    const std::int32_t kind = GROUP_START_WORDS.user_history_length;
    hb.data_length = kind;
    if (kind > 0) {
        driver::HIST_LOCATE(1);
        driver::HIST_IO(point, points, 1);
    }
    materials::USRMAT_DISPATCH(strain, stress, D, n, element_class, point, points, code);
    // A record already written in this step is not written again.
    const bool suppress = hb.current_step[driver::HIST_GENERAL] != 0;
    if (ELEM_LOOP.ITER_COUNT > 0 || driver::STEP_STATE.STRESS_PASS_KIND > 0 || kind < 1 || suppress) return;
    driver::HIST_IO(point, points, 2);
}

} // namespace solver::equations
