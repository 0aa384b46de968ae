// Contact output: the nodal contact forces of a converged step in the printed
// report and in the contact-force file ".GCF", and the progress bar of the
// step with its bands for the equilibrium iterations and the contact passes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/contact_state_file.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

// Writes the nodal contact forces of a step to the report and to the ".GCF" file, and sets the
// targets of the step's progress bar. PRINT_CONTACT_FORCES picks the action by mode; write_step
// then opens or creates the file, walks the entities, gathers point forces at nodes and appends
// one 64-byte record per node behind a step record. The file unit, the next write position and the
// step count live in S2S_RUN_STATE between calls. PROGRESS keeps its bands and targets there too,
// so its start call must come before the mode 1 calls that move them.
S2sCommon& mc() { return S2S_COMMON; }

// Equals 16 words of 4 bytes and must agree with gcf_words: node_record writes this many bytes but
// advances the position by 4 * gcf_words.
constexpr std::int32_t kGcfRecordBytes = 64;

// Writes at an absolute byte position, passed on as its low and high 32-bit halves. A count other
// than the one asked for goes to contact_stop, so callers need not check a result.
void gcf_write(std::int64_t position, const void* data, std::int64_t bytes) {
    const int unit = S2S_RUN_STATE.gcf_unit;
    const std::int64_t done = common::UNIT_WRITE64(unit, data, static_cast<std::int32_t>(position & 0xFFFFFFFF),
                                                   static_cast<std::int32_t>(position >> 32), bytes);
    if (done != bytes) contact_stop("The contact forces cannot be written to " + common::ProblemFileName(".GCF") + ".");
}

void gcf_word(std::int64_t position, std::int32_t value) { gcf_write(position, &value, 4); }

void create_force_file() {
    auto& rs = S2S_RUN_STATE;
    const auto& c = mc();
    common::FILE_DELETE(".GCF");
    // The status starts as a failure, so success has to be reported by the call itself.
    int unit = 0, status = 1;
    common::UNIT_CREATE(".GCF", 'B', unit, status);
    if (status != 0) contact_stop("The contact-force file " + common::ProblemFileName(".GCF") + " cannot be created.");
    rs.gcf_unit = unit;
    rs.gcf_words = 16;
    rs.gcf_next = 0;
    rs.gcf_steps = 0;
    // The header fills record 0. Words 1 and 6 stay zero here; write_step puts the record count
    // and the step count there at bytes 4 and 24 after each step.
    std::array<std::int32_t, 16> header{};
    header[0] = 16;
    header[2] = modeldb::NODE_ARRAYS.NODE_COUNT;
    header[3] = modeldb::MODEL_TABLES.ELEM_MAX;
    header[4] = c.has_friction() ? 6 : 3;
    header[5] = c.NMC_ENTITY;
    header[15] = 1;
    gcf_write(0, header.data(), kGcfRecordBytes);
    rs.gcf_next = kGcfRecordBytes;
}

// Lays out one node record: four integers in bytes 0 to 15, the normal force in 16 to 39 and the
// friction force in 40 to 63, which fills the 64 bytes exactly. It appends at gcf_next and moves
// that on, so the order of calls is the order in the file.
void node_record(std::int32_t element, std::int32_t node, std::int32_t contact, std::int32_t direction, const Vec3& fn,
                 const Vec3& ft) {
    auto& rs = S2S_RUN_STATE;
    std::uint8_t b[kGcfRecordBytes]{};
    common::put_i32(b, element);
    common::put_i32(b + 4, node);
    common::put_i32(b + 8, contact);
    common::put_i32(b + 12, direction);
    for (int i = 0; i < 3; ++i) {
        common::put_f64(b + 16 + 8 * i, fn[static_cast<std::size_t>(i)]);
        common::put_f64(b + 40 + 8 * i, ft[static_cast<std::size_t>(i)]);
    }
    gcf_write(rs.gcf_next, b, kGcfRecordBytes);
    rs.gcf_next += 4 * rs.gcf_words;
}

double norm(const Vec3& v) { return std::sqrt(dot3(v, v)); }
bool nonzero(const Vec3& v) { return v[0] != 0.0 || v[1] != 0.0 || v[2] != 0.0; }

// A node without a contact index or a stored normal gives the zero vector; its dot product with a
// force is then 0, and write_step records direction 1 for it when the entity is active.
Vec3 node_normal(std::int32_t node) {
    const auto& c = mc();
    const std::int32_t v = node >= 1 && node <= c.MC_NODE_INDEX.size() ? c.MC_NODE_INDEX(node) : 0;
    if (v < 1 || v > c.MC_NODE_NORMAL.records()) return {};
    return {c.MC_NODE_NORMAL(1, v), c.MC_NODE_NORMAL(2, v), c.MC_NODE_NORMAL(3, v)};
}

// Appends one converged step. The step record goes first with a zero node count, the node records
// follow, and the counts are filled in once the entity walk has shown how many there are.
void write_step() {
    auto& rs = S2S_RUN_STATE;
    auto& c = mc();
    const bool friction = c.has_friction();
    if (run::restarted()) read_gcf_bookkeeping();
    if (rs.gcf_unit == 0) {
        int unit = 0, status = 1;
        if (common::FILE_EXISTS(".GCF") == 1) common::UNIT_OPEN(".GCF", 'B', unit, status);
        // The status is still 1 when no file exists, so a missing file and a failed open both lead
        // to a new file. An opened file keeps the position and step count already in the run
        // state.
        if (status != 0) {
            create_force_file();
        } else {
            rs.gcf_unit = unit;
        }
    }
    const std::int32_t record_bytes = 4 * rs.gcf_words;
    ++rs.gcf_steps;
    // Taken after any creation, which sets gcf_next to 64. The start of the step record is kept
    // because its count at p0 + 12 is written at the end.
    const std::int32_t p0 = rs.gcf_next;
    const double time = driver::STEP_STATE.step_time;
    gcf_word(p0, rs.gcf_steps);
    gcf_write(p0 + 4, &time, 8);
    gcf_word(p0 + 12, 0);
    rs.gcf_next += record_bytes;

    using common::FortranFormat;
    driver::report(FortranFormat("(/2X,A,I8,A,E12.4/2X,A/)"), " TIME STEP = ", run::global_step(), " TIME = ",
                   driver::STEP_STATE.step_time, " " + std::string(50, '*'));
    if (friction)
        driver::report(FortranFormat("(2X,A/2X,A,A,A)"), " FORCES ON THE ACTIVE CONTACT ELEMENT(S)",
                       " ELEMENT   NODE               FX           FY        ",
                       "   FZ       NORMAL FORCE     FTX          FTY        ", "  FTZ      FRICTION FORCE");
    else
        driver::report(FortranFormat("(2X,A/2X,A,A)"), " FORCES ON THE ACTIVE CONTACT ELEMENT(S)",
                       " ELEMENT   NODE               FX           FY        ", "   FZ       NORMAL FORCE");
    // The edit descriptors must match the values passed below: three integers and four reals, plus
    // four more reals with friction.
    const FortranFormat line(friction ? "(I8,1X,I8,1X,I8,4(1X,E12.4),1X,4(1X,E12.4))" : "(I8,1X,I8,1X,I8,4(1X,E12.4))");

    Vec3 total_n{}, total_t{};
    std::int32_t active = 0;
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        // The entity's node list: its source nodes, then the nodes of each
        // target item that differs from the previous pair's.
        std::vector<std::int32_t> list = e.nodes;
        // Pairs in a row on the same face share one block of nodes. With 4 source nodes, 4 target
        // nodes per item and faces 7, 7, 9, the list grows to 8 and then 12 entries and the starts
        // are 4, 4, 8. This relies on target_item_nodes giving MC_TARGET_NODES entries, zeros
        // included.
        std::vector<std::int32_t> item_start;  // list position of each pair's target item
        std::int32_t previous_face = -1;
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            if (c.MC_PAIR_ID(1, m) != previous_face) {
                previous_face = c.MC_PAIR_ID(1, m);
                const auto t = target_item_nodes(m);
                list.insert(list.end(), t.begin(), t.end());
            }
            item_start.push_back(static_cast<std::int32_t>(list.size()) - c.MC_TARGET_NODES);
        }
        std::vector<Vec3> fn(list.size()), ft(list.size());
        std::int32_t nclosed = 0;
        for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
            const std::int32_t start = item_start[static_cast<std::size_t>(m - e.first_pair)];
            for (std::int32_t j = 1; j <= e.n_p; ++j) {
                const double lambda = c.MC_LAMBDA(j, m);
                // Counts points with a nonzero multiplier over all pairs of the entity; one is
                // enough to make the entity active.
                if (lambda != 0.0) ++nclosed;
                const std::int32_t node = e.nodes[static_cast<std::size_t>(point_local_node(e.kind, e.sub, j) - 1)];
                const Vec3 n = point_normal(e.b, node);
                // The friction the accepted iteration carried (what the
                // supports and the other bodies felt): not the multipliers
                // the closing augmentation left for the next step, which a
                // sliding point takes from the pressure it carries now and
                // which differ from the force carried within the
                // augmentation's tolerance.
                Vec3 lt{};
                // Each point takes four words of MC_TRACTION_T, of which the first three are read:
                // point 2 uses words 5, 6 and 7. Without friction lt stays zero.
                if (e.frictional)
                    for (int i = 0; i < 3; ++i) lt[static_cast<std::size_t>(i)] = c.MC_TRACTION_T(4 * (j - 1) + i + 1, m);
                for (std::int32_t k = 0; k < e.n_s && k < MC_MAX_ITEM_NODES; ++k) {
                    const double w = c.MC_SRC_WEIGHT(mc_weight_word(j, k + 1), m);
                    // The source side takes the force with a minus sign and the target side below
                    // with a plus sign, each shared among its nodes by its own weights. The totals
                    // add up the source side alone, since adding both would set the opposing
                    // forces against each other.
                    const Vec3 a = plane_to_global({-lambda * w * n[0], -lambda * w * n[1], -lambda * w * n[2]});
                    const Vec3 t = plane_to_global({-w * lt[0], -w * lt[1], -w * lt[2]});
                    for (int i = 0; i < 3; ++i) {
                        const auto ii = static_cast<std::size_t>(i);
                        fn[static_cast<std::size_t>(k)][ii] += a[ii];
                        total_n[ii] += a[ii];
                        if (e.frictional) {
                            ft[static_cast<std::size_t>(k)][ii] += t[ii];
                            total_t[ii] += t[ii];
                        }
                    }
                }
                for (std::int32_t k = 0; k < c.MC_TARGET_NODES && k < MC_MAX_ITEM_NODES; ++k) {
                    const double w = c.MC_TGT_WEIGHT(mc_weight_word(j, k + 1), m);
                    const Vec3 a = plane_to_global({lambda * w * n[0], lambda * w * n[1], lambda * w * n[2]});
                    const Vec3 t = plane_to_global({w * lt[0], w * lt[1], w * lt[2]});
                    const auto pos = static_cast<std::size_t>(start + k);
                    for (int i = 0; i < 3; ++i) {
                        fn[pos][static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(i)];
                        if (e.frictional) ft[pos][static_cast<std::size_t>(i)] += t[static_cast<std::size_t>(i)];
                    }
                }
            }
        }
        // The face of the last pair stands in the third integer column for every source node of
        // the entity, even when its pairs meet several faces; 0 means no pairs.
        const std::int32_t last_target = e.last_pair >= e.first_pair ? c.MC_PAIR_ID(1, e.last_pair) : 0;
        // (A node number 0 fills the list of an item whose face has fewer
        // nodes than the longest: no node.)
        if (nclosed > 0) {
            ++active;
            for (std::int32_t k = 0; k < e.n_s; ++k) {
                if (e.nodes[static_cast<std::size_t>(k)] == 0) continue;
                const Vec3& a = fn[static_cast<std::size_t>(k)];
                const Vec3& t = ft[static_cast<std::size_t>(k)];
                if (friction)
                    driver::report(line, e.element, e.nodes[static_cast<std::size_t>(k)], last_target, a[0], a[1], a[2],
                                   norm(a), t[0], t[1], t[2], norm(t));
                else
                    driver::report(line, e.element, e.nodes[static_cast<std::size_t>(k)], last_target, a[0], a[1], a[2],
                                   norm(a));
            }
        }
        // Source nodes get a record even when the entity is inactive, then with zero contact mark,
        // direction and forces. In an active entity the direction is 2 when the normal force
        // points along the node's normal and 1 otherwise.
        for (std::int32_t k = 0; k < e.n_s; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            if (e.nodes[kk] == 0) continue;
            const std::int32_t direction = nclosed == 0 ? 0 : dot3(fn[kk], node_normal(e.nodes[kk])) > 0.0 ? 2 : 1;
            node_record(e.element, e.nodes[kk], nclosed > 0 ? 1 : 0, direction, nclosed > 0 ? fn[kk] : Vec3{},
                        nclosed > 0 ? ft[kk] : Vec3{});
        }
        // Target nodes are marked in contact one by one, by a nonzero force of their own, and
        // carry direction 0. A face that returns after another one has a second block, so its
        // nodes can have several records.
        for (std::size_t pos = static_cast<std::size_t>(e.n_s); pos < list.size(); ++pos) {
            if (list[pos] == 0) continue;
            const bool loaded = nclosed > 0 && (nonzero(fn[pos]) || nonzero(ft[pos]));
            node_record(e.element, list[pos], loaded ? 1 : 0, 0, fn[pos], ft[pos]);
        }
    }
    if (friction)
        driver::report(FortranFormat("(2X,A,18X,3(1X,E12.4),14X,3(1X,E12.4)/)"), " TOTAL", total_n[0], total_n[1],
                       total_n[2], total_t[0], total_t[1], total_t[2]);
    else
        driver::report(FortranFormat("(2X,A,18X,3(1X,E12.4)/)"), " TOTAL", total_n[0], total_n[1], total_n[2]);
    driver::report(FortranFormat("(2X,A,I5/)"), " TOTAL NUMBER OF ACTIVE CONTACT ELEMENT(S) = ", active);
    // Header and step record counts, and the bookkeeping kept with the contact state.
    gcf_word(4, rs.gcf_next / record_bytes - 1);
    gcf_word(24, rs.gcf_steps);
    gcf_word(p0 + 12, (rs.gcf_next - p0) / record_bytes - 1);
    // Comes last so that the bookkeeping holds the position and step count after this step, from
    // which a restarted run goes on.
    write_gcf_bookkeeping();
}

}  // namespace

// Mode 2 writes a step, mode 3 closes both contact files, and any other mode starts a new force
// file, deleting the old one. Zeroing the units keeps a second close harmless and makes a later
// mode 2 call reopen the file.
void PRINT_CONTACT_FORCES(std::int32_t mode) {
    auto& rs = S2S_RUN_STATE;
    if (mode == 2) {
        write_step();
    } else if (mode == 3) {
        if (rs.gcf_unit > 0) common::UNIT_CLOSE(rs.gcf_unit);
        rs.gcf_unit = 0;
        if (CONTACT_SETUP.gc2_unit > 0) common::UNIT_CLOSE(CONTACT_SETUP.gc2_unit);
        CONTACT_SETUP.gc2_unit = 0;
    } else {
        create_force_file();
    }
}

void PRINT_CONTACT_FORCES() {
    // The driver's calls without a mode: the output of a converged step while
    // a step is open, else the close at the end of the run.
    if (S2S_CONTROL.contact_present <= 0) return;
    PRINT_CONTACT_FORCES(S2S_RUN_STATE.step_open == 1 ? 2 : 3);
}

// The bar runs from 0 to 1000. Mode 2 fills it, mode 1 moves the targets and bands, and any other
// mode starts a step. Within mode 1, sub-modes 2 and 3 shift the bands of a contact model and
// leave the target alone; the rest compute a new target inside the current band.
void PROGRESS(std::int32_t mode, std::int32_t indicator, std::int32_t sub_mode) {
    auto& rs = S2S_RUN_STATE;
    const auto& c = mc();
    const bool surface = S2S_CONTROL.contact_present > 0;
    shell::SCREEN_TEXT(1, 18, 5, " ");
    if (mode == 2) {
        shell::PROGRESS_BAR(1000, 1000);
        driver::trace("PROGRESS(2):  ");
        return;
    }
    if (mode != 1) {
        shell::PROGRESS_CLEAR();
        shell::PROGRESS_BAR(1000, 0);
        const std::int32_t ibend = indicator == 0 ? 100 : 1000;
        rs.progress_previous = 0;
        rs.band_low = 200.0;
        // With surface contact the iterations first get 200 to 500 and the contact passes 500 to
        // 750, leaving room for further passes; without it the iterations have all of 200 to 1000.
        rs.band_high = surface ? 500.0 : 1000.0;
        if (surface) {
            rs.contact_low = 500.0;
            rs.contact_high = 750.0;
        }
        rs.progress_target = ibend;
        driver::trace("PROGRESS(0):  KSTEP KEQT IBEND ", run::run_step(), run::iteration(), ibend);
        return;
    }
    rs.progress_previous = rs.progress_target;
    // The first iteration goes to the foot of the band and returns before any sub-mode is looked
    // at, so the bands do not move in it.
    if (run::iteration() == 1) {
        rs.progress_target = 200;
        return;
    }
    const double measure = driver::CONTROL_STATE.CONV_MEASURE;
    const double rat2 = std::sqrt(std::max(measure, 0.0));
    // Maps a tolerance-to-measure ratio to a share of the band on a logarithmic scale: 1 gives 1,
    // 0.1 gives 0.75 and 0.001 gives 0.5. A ratio of 0 gives 0 and keeps log10 away from zero.
    const auto bar = [](double x) { return x > 0.0 ? 1.0 / (1.0 - std::log10(x) / 3.0) : 0.0; };
    if (sub_mode == 2 && surface) {
        const double f = rat2 == 0.0 ? rs.contact_high / 1000.0 : bar(std::min(1.0, c.TOL_GEO / rat2));
        const double v = rs.contact_low + f * (rs.contact_high - rs.contact_low);
        // The next iterations start where the last band ended. From the starting bands, a ratio of
        // 0.1 gives v = 500 + 0.75 * 250 = 687.5, so the band becomes 500 to 687.5; the maximum
        // keeps its top from falling.
        rs.band_low = rs.band_high;
        rs.band_high = std::max(rs.band_high, v);
        return;
    }
    if (sub_mode == 3 && surface) {
        const auto& st = S2S_RUN_STATE;
        // The tangential measure R decides when it is nonzero, else RU; with both zero the ratio
        // is 1 and the contact band reaches 1000. A ratio of 0.5 gives about 909, so 500 to 750
        // becomes 750 to 909.
        const double q = st.R != 0.0 ? pass_tol_t() / st.R : st.RU != 0.0 ? pass_tol_r() / st.RU : 1.0;
        const double f = bar(std::min(1.0, q));
        rs.contact_low = rs.contact_high;
        rs.contact_high = std::max(rs.contact_high, 1000.0 * f);
        return;
    }
    const double tolerance = driver::STEP_SCRATCH.CONV_TOL_SQ;
    const double x = measure == 0.0 || rat2 == 0.0 ? 0.0 : std::min(1.0, tolerance / rat2);
    double f = bar(x);
    // The slower of equilibrium and contact change sets the bar. A zero RCHANGE is left out, which
    // also avoids dividing by it.
    if (surface && c.RCHANGE != 0.0) f = std::min(f, bar(std::min(1.0, c.TOL_CHANGE / c.RCHANGE)));
    const double target = rs.band_low + f * (rs.band_high - rs.band_low);
    // The maximum keeps the bar from moving back when an iteration gets worse or a zero measure
    // gives f = 0. In a band of 200 to 500, f = 0.75 gives a target of 425.
    rs.progress_target = std::max(rs.progress_previous, static_cast<std::int32_t>(target));
}

// For modes other than 1 the second argument is passed on as the step indicator. Sub-mode 3 cannot
// be reached from here; it needs the three-argument call.
void PROGRESS(std::int32_t mode, std::int32_t second) {
    // The driver's two-argument calls: mode 0 with the step indicator, mode 1
    // in a formation (second 1) or before a contact status call (second 0).
    if (mode == 1) PROGRESS(1, 0, second == 0 ? 2 : 1);
    else PROGRESS(mode, second, 0);
}

} // namespace solver::contact
