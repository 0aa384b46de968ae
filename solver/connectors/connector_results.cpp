// The connector reaction report of each converged step (the table "Reaction
// Forces for Connectors" of the printed report) and the connector results
// file ".CNT": a header, one block per connector and one record per
// connector and stored step.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_elements.h"
#include "solver/connectors/connector_setup.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::connectors {

// Prints the connector force table and writes the same results to a binary file, with CNT_STATE
// carrying the file position between calls. CNT_HEADER must run first: it lays out header and
// blocks, or picks up an existing file on a restart. PRINT_CONNECTOR_REACTIONS then handles one
// element at a time, finds its connector through connector_identity, prints, and hands the values
// to cnt_record, which opens a new step when the step time has grown. Springs, ties and remote
// bars are summed over their connector, so its elements must arrive one after another.
CntState CNT_STATE;

namespace {

const common::RecordReset reset_cnt{[] { CNT_STATE.reset(); }};

using common::FortranFormat;
using Vec = std::array<double, 3>;

// The printed name of a connector kind (empty: no line is printed).
std::string type_name(std::int32_t kind) {
    // Each name is seven characters wide: with the three-digit id and a blank it fills the 11
    // columns that the shear line skips. An empty name also keeps a connector out of the results
    // file, because PRINT_CONNECTOR_REACTIONS returns on it.
    switch (kind) {
    case 3: case 4: return "Remote ";
    case 5: return " Rigid ";
    case 7: return "  Pin  ";
    case 9: case 10: case 11: return " Bolt  ";
    case 12: return "  Tie  ";
    case 16: return "Spring ";
    default: return {};
    }
}

// Magnitude and unit direction (a zero vector keeps zero cosines).
double split(const Vec& v, Vec& direction) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Without the test a zero vector would give NaN cosines. (3, 0, 4) gives length 5 and
    // direction (0.6, 0, 0.8).
    direction = l > 0 ? Vec{v[0] / l, v[1] / l, v[2] / l} : Vec{};
    return l;
}

void heading() {
    driver::report_line("");
    driver::report_line("");
    driver::report(FortranFormat("(' Reaction Forces for Connectors (Step',I5,'):')"), driver::STEP_STATE.global_step);
    driver::report_line("");
    driver::report(FortranFormat("(' id. Type       Force',15X,' Moment',15X,'Direction Cosines:')"));
    driver::report_line("");
}

// The skips align the columns: 11, the 7 characters of the shear label and the 12 of its number
// make 30, where the bending label starts below the torsional one. A null bending drops that line;
// otherwise bending_dir must be given too, since it is dereferenced.
void lines(std::int32_t record, const std::string& name, double axial, double torsional, const Vec& axis,
           double shear, const Vec& shear_dir, const double* bending, const Vec* bending_dir) {
    driver::report(FortranFormat("(I3,1X,A,' Axial=',E12.6,' Torsional=',E12.6,2X,F7.4,',',F7.4,',',F7.4)"), record, name,
                   axial, torsional, axis[0], axis[1], axis[2]);
    driver::report(FortranFormat("(11X,' Shear=',E12.6,25X,F7.4,',',F7.4,',',F7.4)"), shear, shear_dir[0], shear_dir[1],
                   shear_dir[2]);
    if (bending != nullptr)
        driver::report(FortranFormat("(30X,'  Bending =',E12.6,2X,F7.4,',',F7.4,',',F7.4)"), *bending, (*bending_dir)[0],
                       (*bending_dir)[1], (*bending_dir)[2]);
    driver::report_line("");
}

// Returns 0 when the file cannot be opened. A caller that gets a unit has to close it.
std::int32_t open_cnt() {
    int unit = 0, status = 1;
    common::UNIT_OPEN(".CNT", 'B', unit, status);
    return status == 0 ? unit : 0;
}

// The position is a byte offset, passed on as its low and high 32-bit halves: 0x100000050 goes in
// as 0x50 and 1.
void put_words(std::int32_t unit, std::int64_t position, std::span<const std::uint8_t> bytes) {
    common::UNIT_WRITE64(unit, bytes.data(), static_cast<std::int32_t>(position & 0xFFFFFFFF),
                         static_cast<std::int32_t>(position >> 32), static_cast<std::int64_t>(bytes.size()));
}

// The record of a connector in the current step: kind, number, values. For
// the remote kinds the values are the element's second node and minus the
// running sums of the force and moment vectors of the connector's bars.
void cnt_record(std::int32_t kind, std::int32_t connector, std::array<float, 13> values, const Vec* force = nullptr,
                const Vec* moment = nullptr) {
    auto& s = CNT_STATE;
    const std::int32_t unit = open_cnt();
    if (unit == 0) return;
    const float time = driver::STEP_STATE.step_time;
    // Calls at the same time stay in the current step. The first step fills the 60-word blocks
    // laid out by CNT_HEADER, later ones append 20-word records. With 3 blocks the steps start at
    // byte 80, then 80 + 3 * 240 = 800, then 800 + 3 * 80 = 1040.
    if (time > s.last_time) {
        ++s.steps;
        s.record_words = s.steps == 1 ? 60 : 20;
        s.step_start = s.next;
        s.next += std::int64_t{s.blocks} * s.record_words * 4;
        s.last_time = time;
        s.remote_sums = {};
        s.slot = 0;
        s.last_connector = 0;
    }
    // The slot counts connectors in order of arrival and is not the connector number. Elements of
    // one connector split by another would take two slots and restart the sums.
    if (connector != s.last_connector) {
        s.remote_sums = {};
        s.last_connector = connector;
        ++s.slot;
    }
    if (force != nullptr && moment != nullptr) {
        // Each remote bar rewrites the record with the sums so far, so the record holds the total
        // once the connector's last bar has passed.
        for (std::size_t i = 0; i < 3; ++i) {
            s.remote_sums[i] -= (*force)[i];
            s.remote_sums[3 + i] -= (*moment)[i];
        }
        for (std::size_t i = 0; i < 6; ++i) values[1 + i] = static_cast<float>(s.remote_sums[i]);
        for (std::size_t i = 7; i < 13; ++i) values[i] = 0.0f;
    }
    // A step holds one record per connector block.
    if (s.slot >= 1 && s.slot <= s.blocks) {
        const std::int64_t at = s.step_start + std::int64_t{s.slot - 1} * s.record_words * 4;
        common::ByteWriter head;
        head.i32(kind);
        head.i32(connector);
        for (int k = 0; k < 4; ++k) head.i32(0);
        // In the first step the block from CNT_HEADER already holds kind and number, and these
        // zeros would wipe out the items in its words 2 to 5.
        if (s.steps >= 2) put_words(unit, at, head.data());
        common::ByteWriter body;
        for (const float v : values) body.f32(v);
        // Byte 24 follows the six head words, and the 13 values end at byte 76. In a 20-word
        // record that is the last word and takes the time; in a 60-word block the time goes to
        // word 59 and word 19 keeps its item.
        put_words(unit, at + 24, body.data());
        common::ByteWriter t;
        t.f32(time);
        put_words(unit, at + 4 * (s.record_words - 1), t.data());
    }
    // Header word 3 is updated after the record of the highest-numbered connector; a restart reads
    // the step count from there.
    if (connector == CONNECTOR_STATE.connector_count) {
        common::ByteWriter w;
        w.i32(s.steps);
        put_words(unit, 12, w.data());
    }
    common::UNIT_CLOSE(unit);
}

} // namespace

// The first real constant is -(10000 * role + connector), apart from multiples of 1000000, which
// the remainder drops. In BOLT_LEG a bolt with 2 legs, bolt_csys_flag 0 and c = 7 gets 1910000 -
// 2000000 - 7 = -90007, hence connector 7 and role 9.
ConnectorIdentity connector_identity() {
    ConnectorIdentity id;
    const auto values = modeldb::MODEL_TABLES.rc_values_of(elements::CUR_GROUP.rc_set);
    if (values.empty() || !(values[0] < 0)) return id;
    const auto code = static_cast<std::int64_t>(values[0]);
    id.connector = static_cast<std::int32_t>(-(code % 10000));
    id.role = static_cast<std::int32_t>((code % 1000000) / -10000);
    // The division drops the last digit: 43 means 4 elements, and a value below 10 counts as 1.
    if (id.role >= 6 && id.role <= 8 && values.size() >= 7) id.elements = std::max(static_cast<std::int32_t>(values[6]) / 10, 1);
    if (id.role >= 9 && id.role <= 11 && values.size() >= 5) id.reporting = static_cast<std::int32_t>(values[4]);
    return id;
}

void PRINT_CONNECTOR_REACTIONS(std::span<const double> forces, std::span<const double> axes, std::int32_t) {
    const ConnectorIdentity id = connector_identity();
    const std::int32_t c = id.connector;
    if (c < 1 || c > kMaxConnectors) return;
    const std::int32_t kind = CONNECTOR_TABLES.kind[static_cast<std::size_t>(c)];
    const std::string name = type_name(kind);
    if (kind == 0 || name.empty()) return;
    // Role 4 is the spider set of BOLT_LEG, whose bars would otherwise be printed beside the bolt
    // elements.
    if (id.role < 1 || id.role > 11 || id.role == 2 || id.role == 4) return;
    const std::int32_t record = CONNECTOR_TABLES.record[static_cast<std::size_t>(c)];
    auto& s = CNT_STATE;
    const auto& work = CONNECTOR_ELEM_WORK;
    std::array<float, 13> values{};
    if (id.role >= 5 && id.role <= 8) {
        // Ties and springs: summed over the connector's elements.
        const double axial = forces.empty() ? 0.0 : forces[0];
        const Vec a{axes.size() > 0 ? axes[0] : 0.0, axes.size() > 1 ? axes[1] : 0.0, axes.size() > 2 ? axes[2] : 0.0};
        // A change of connector discards an unfinished sum, so it cannot run into the next
        // connector.
        if (s.counting_connector != c) {
            s.counting_connector = c;
            s.counted = 0;
        }
        // The axis comes from the first element alone, while the axial forces are added as plain
        // numbers, which presumes that the elements share that axis.
        if (s.counted == 0) {
            s.axial = axial;
            s.torsional = work.torsion;
            // Subtracted from zero: a zero component stays +0 (no "-0.0000").
            s.axis = {0.0 - a[0], 0.0 - a[1], 0.0 - a[2]};
            s.shear = {0.0 - work.shear[0], 0.0 - work.shear[1], 0.0 - work.shear[2]};
        } else {
            s.axial += axial;
            s.torsional += work.torsion;
            for (std::size_t i = 0; i < 3; ++i) s.shear[i] -= work.shear[i];
        }
        // Elements before the last produce no output. The count is then cleared here because a
        // lone connector never triggers the change test above in the next step.
        if (++s.counted < id.elements) return;
        s.counted = 0;
        Vec shear_dir{};
        const double shear = split(s.shear, shear_dir);
        if (c == CONNECTOR_STATE.first_connector) heading();
        lines(record, name, s.axial, s.torsional, s.axis, shear, shear_dir, nullptr, nullptr);
        values = {static_cast<float>(s.axial), static_cast<float>(shear), static_cast<float>(s.torsional), 0.0f,
                  static_cast<float>(s.axis[0]), static_cast<float>(s.axis[1]), static_cast<float>(s.axis[2]),
                  static_cast<float>(shear_dir[0]), static_cast<float>(shear_dir[1]), static_cast<float>(shear_dir[2]),
                  0.0f, 0.0f, 0.0f};
        cnt_record(kind, c, values);
        return;
    }
    // Beam bars: the end-1 forces in the element's axes.
    const auto f = [&](std::size_t k) { return k < forces.size() ? forces[k] : 0.0; };
    // Local axis k sits in entries 3k to 3k + 2, so k = 1 reads entries 3, 4 and 5; entries past
    // the end of the span read as zero.
    const auto column = [&](std::size_t k) {
        return Vec{3 * k < axes.size() ? axes[3 * k] : 0.0, 3 * k + 1 < axes.size() ? axes[3 * k + 1] : 0.0,
                   3 * k + 2 < axes.size() ? axes[3 * k + 2] : 0.0};
    };
    // The axial force is reported as positive, with axis and torsion turned along with it: -500
    // along (0, 0, 1) with torsion 20 becomes 500 along (0, 0, -1) with torsion -20.
    const double sign = f(0) < 0 ? -1.0 : 1.0;
    const double axial = sign * f(0);
    const double torsional = std::fabs(f(3)) < 1.0e-8 ? 0.0 : sign * f(3);
    const Vec t1 = column(0), t2 = column(1), t3 = column(2);
    Vec axis{}, shear_v{}, bending_v{};
    for (std::size_t i = 0; i < 3; ++i) {
        axis[i] = sign * t1[i] + 0.0;  // + 0.0: a zero component prints "0.0000", not "-0.0000"
        // The two cross components are joined into one global vector, so components 3 and 4 print
        // as a shear of 5 with its own direction.
        shear_v[i] = f(1) * t2[i] + f(2) * t3[i];
        bending_v[i] = f(4) * t2[i] + f(5) * t3[i];
    }
    Vec shear_dir{}, bending_dir{};
    const double shear = split(shear_v, shear_dir), bending = split(bending_v, bending_dir);
    if (c == CONNECTOR_STATE.first_connector) heading();
    lines(record, name, axial, torsional, axis, shear, shear_dir, &bending, &bending_dir);
    if (kind == 3 || kind == 4) {
        // Remote connectors: the end-2 forces and moments in global axes,
        // summed over the connector's bars.
        Vec force{}, moment{};
        for (std::size_t i = 0; i < 3; ++i) {
            force[i] = t1[i] * f(6) + t2[i] * f(7) + t3[i] * f(8);
            moment[i] = t1[i] * f(9) + t2[i] * f(10) + t3[i] * f(11);
        }
        const auto& loop = equations::ELEM_LOOP;
        values[0] = static_cast<float>(loop.node_count > 1 ? loop.nodes[1] : 0);
        cnt_record(kind, c, values, &force, &moment);
        return;
    }
    // Every bolt element has printed its lines by now, but only one may fill the connector's
    // record; BOLT_LEG stores the number of the first element of the chain for this.
    if (id.role >= 9 && id.role <= 11 && equations::ELEM_LOOP.current != id.reporting) return;
    values = {static_cast<float>(axial), static_cast<float>(shear), static_cast<float>(torsional), static_cast<float>(bending),
              static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2]),
              static_cast<float>(shear_dir[0]), static_cast<float>(shear_dir[1]), static_cast<float>(shear_dir[2]),
              static_cast<float>(bending_dir[0]), static_cast<float>(bending_dir[1]), static_cast<float>(bending_dir[2])};
    cnt_record(kind, c, values);
}

void CNT_HEADER(std::int32_t sl1_records) {
    auto& s = CNT_STATE;
    const auto& st = CONNECTOR_STATE;
    s = CntState{};
    // A restarted run continues the file of the run before.
    if (driver::SETUP_STATE.restart && common::FILE_EXISTS(".CNT") != 0) {
        const std::int32_t unit = open_cnt();
        std::uint8_t head[16] = {};
        if (unit != 0 && common::UNIT_READ(unit, head, 0, 16) == 16) {
            const std::int32_t K = common::get_i32(head + 8), steps = common::get_i32(head + 12);
            if (steps >= 1 && K >= 0) {
                s.blocks = K;
                s.steps = steps;
                s.record_words = steps == 1 ? 60 : 20;
                // Retraces the growth made by cnt_record: K = 3 and steps = 4 give 80 + 720 + 240
                // * 2 = 1280, and next becomes 1280 + 3 * 80 = 1520.
                s.step_start = steps == 1 ? 80 : 80 + 240 * std::int64_t{K} + 80 * std::int64_t{K} * (steps - 2);
                s.next = s.step_start + std::int64_t{K} * s.record_words * 4;
                std::uint8_t t[4] = {};
                // The last word of the last record is its time. Restoring it means that only a
                // later step is appended.
                const std::int64_t at = s.next - 4;
                common::UNIT_READ64(unit, t, static_cast<std::int32_t>(at & 0xFFFFFFFF), static_cast<std::int32_t>(at >> 32), 4);
                s.last_time = common::get_f32(t);
                common::UNIT_CLOSE(unit);
                return;
            }
        }
        // A header that is too short or counts no step cannot be continued, so a new file is made
        // below.
        if (unit != 0) common::UNIT_CLOSE(unit);
    }
    common::FILE_DELETE(".CNT");
    int unit = 0, status = 1;
    common::UNIT_CREATE(".CNT", 'B', unit, status);
    if (status != 0) return;
    common::ByteWriter header;
    header.i32(sl1_records);
    header.i32(1);
    header.i32(st.connector_count);
    // Fills the header up to 20 words, the 80 bytes before the first block. Word 2 is provisional
    // and is overwritten with the number of blocks once that is known.
    for (int k = 3; k < 20; ++k) header.i32(0);
    put_words(unit, 0, header.data());
    std::int32_t blocks = 0;
    const std::int32_t sl1 = modeldb::FILE_TABLE.sl1;
    for (std::int32_t c = 1; c <= std::min(st.connector_count, kMaxConnectors); ++c) {
        const std::int32_t kind = CONNECTOR_TABLES.kind[static_cast<std::size_t>(c)];
        // Skipped connectors leave no gap, since the position follows blocks and not c: kinds 7,
        // 1, 9 put connectors 1 and 3 at bytes 80 and 320.
        if (kind <= 1) continue;
        const std::int32_t r = CONNECTOR_TABLES.record[static_cast<std::size_t>(c)];
        common::ByteWriter block;
        block.i32(kind);
        block.i32(c);
        block.i32(modeldb::DB_GET_INT(sl1, r, 121));
        block.i32(modeldb::DB_GET_INT(sl1, r, 221));
        block.i32(-1);
        block.i32(modeldb::DB_GET_INT(sl1, r, 222));
        // Words 6 to 18 stay zero until the first step puts its 13 values there.
        for (int k = 6; k < 19; ++k) block.i32(0);
        block.i32(modeldb::DB_GET_INT(sl1, r, 78));
        for (int k = 20; k < 60; ++k) block.i32(0);
        put_words(unit, 80 + 240 * std::int64_t{blocks}, block.data());
        ++blocks;
    }
    common::ByteWriter count;
    count.i32(blocks);
    put_words(unit, 8, count.data());
    common::UNIT_CLOSE(unit);
    s.blocks = blocks;
}

} // namespace solver::connectors
