// Layer history and state records of the shell: the station values of a
// facet and the transfer of the thickness-point records and the facet's
// generalized state between the working arrays and the element history
// (".NP3" records of 126 data words, directory section 0). The element's
// block holds the layer-state records of its sub-triangles, then one record
// with the total displacements of the saved state.
#include <algorithm>
#include <bit>
#include <cmath>

#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/structural/layer_services.h"
#include "solver/elements/structural/shell_records.h"
#include "solver/elements/structural/structural_services.h"

namespace solver::elements {

namespace {

constexpr std::int32_t kRecordWords = 126;

// The corner array of kind k (1 increments, 2 totals, 3 resultants).
std::array<double, 18>& corner_array(std::int32_t kind) {
    auto& w = LAYER_WORK;
    if (kind == 1) return w.CORNER_STRAIN_INCR;
    if (kind == 2) return w.CORNER_STRAIN;
    return w.CORNER_RESULTANT;
}

// Value v (from 1) of the thickness-point record of station s, point p.
double& point_value(int s, int p, int v) {
    return LAYER_WORK.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(s, p) + v - 1)];
}
std::int32_t& point_status(int s, int p) {
    if (s < 1 || s > 4) s = 4;
    return LAYER_WORK.LAYER_POINT_STATUS[static_cast<std::size_t>((s - 1) * kThicknessPoints + p - 1)];
}

void hist_read(std::int32_t record, std::int32_t records) {
    driver::HIST_BUFFER.data_length = kRecordWords;
    driver::HIST_IO(record, records, 1);
}
void hist_write(std::int32_t record, std::int32_t records) {
    driver::HIST_BUFFER.data_length = kRecordWords;
    driver::HIST_IO(record, records, 2);
}
float hist_float(std::int32_t word) { return std::bit_cast<float>(driver::hist_word(word)); }
void set_hist_float(std::int32_t word, float v) { driver::hist_word(word) = std::bit_cast<std::uint32_t>(v); }

// Records per thickness point and values per block of a thin facet's
// thickness-point record (LAYER_POINT_IO).
void thin_layout(std::int32_t code, std::int32_t& r, std::int32_t& w) {
    const bool plastic = code == 3 || code == 13 || (code >= 14 && code <= 100);
    if (plastic) {
        r = ELEM_SHAPE_TABLES.HARDENING_KIND == 1 ? 3 : 1;
        if (driver::HIST_BUFFER.LARGE_STRAIN_WORD == 1) r += 1;
        w = 14;
    } else if (code == 4 || code == 7) {
        r = 1;
        w = 8;
    } else if (code == 9 || code >= 101) {
        r = 4;
        w = 63;
    } else {
        r = 1;
        w = 0;
    }
}

// The packing rules of the plastic records (values from 1).
void pack_before_write(std::int32_t j, bool kinematic, bool large, int s, int p) {
    if (kinematic && !large && j == 3) {
        point_value(s, p, 21) = point_value(s, p, 46);
        point_value(s, p, 28) = point_value(s, p, 47);
        point_value(s, p, 35) = point_value(s, p, 48);
        point_value(s, p, 42) = point_value(s, p, 49);
    } else if (!kinematic && large && j == 2) {
        point_value(s, p, 44) = point_value(s, p, 21);
        point_value(s, p, 45) = point_value(s, p, 28);
        point_value(s, p, 46) = point_value(s, p, 35);
    }
}
void unpack_after_read(std::int32_t j, bool kinematic, bool large, int s, int p) {
    if (kinematic && !large && j == 3) {
        point_value(s, p, 46) = point_value(s, p, 21);
        point_value(s, p, 47) = point_value(s, p, 28);
        point_value(s, p, 48) = point_value(s, p, 35);
        point_value(s, p, 49) = point_value(s, p, 42);
    } else if (!kinematic && large && j == 2) {
        point_value(s, p, 21) = point_value(s, p, 44);
        point_value(s, p, 28) = point_value(s, p, 45);
        point_value(s, p, 35) = point_value(s, p, 46);
    }
}

// First value (from 1) of the block that record j of a plastic thickness
// point carries.
int plastic_block_start(std::int32_t j, bool kinematic, bool /*large*/) {
    if (j == 1) return 1;
    if (!kinematic) return 43;  // isotropic with large strain: record 2
    return j == 2 ? 15 : j == 3 ? 29 : 43;
}

// Thickness-point values the facet state of a thick or composite shell keeps
// per point (station 4), and whether a status word follows.
int thick_point_values(std::int32_t code, bool& status) {
    status = false;
    if (code == 3 || (code >= 14 && code <= 100)) {
        status = true;
        return 56;
    }
    if (code == 13) {
        status = true;
        return 14;
    }
    if (code == 4 || code == 7) return 8;
    if (code == 9) return 63;
    return 0;  // 6, 10, 12: nothing kept
}

bool history_code(std::int32_t code) { return !(code < 3 || code == 5 || code == 8 || code == 11); }

// Layer-state records of the element's block (count sub-triangles), before
// the record of the saved totals.
std::int32_t layer_state_records(std::int32_t code, std::int32_t count, std::int32_t history_flag) {
    if (LAYER_STATE.thin == 1 && history_flag == 1 && code <= 100) {
        std::int32_t r = 1, w = 0;
        thin_layout(code, r, w);
        const std::int32_t n = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1 ? 1 : kThicknessPoints;
        return r * n * count;
    }
    if (code > 100) return (rule_points() == 1 ? 1 : (LAYER_STATE.thin == 1 ? 4 : 1)) * count;
    if (history_code(code)) return rule_points() * count;
    return (code == 11 ? 2 : 1) * count;
}

// The size of the element's block: its layer-state records and the record
// of the saved totals.
std::int32_t block_records(std::int32_t code, std::int32_t count, std::int32_t history_flag) {
    return layer_state_records(code, count, history_flag) + 1;
}

// The point records of a user-defined layer: nine values per thickness
// point; with one thickness point one record per sub-triangle holds every
// station (nine values each), otherwise one record per station holds its
// points.
void user_point_io(std::int32_t subtri, std::int32_t code, std::int32_t count, std::int32_t mode) {
    auto& lw = LAYER_WORK;
    const int stations = LAYER_STATE.thin == 1 ? 4 : 1, w = rule_points();
    const std::int32_t records = block_records(code, count, 1);
    driver::HIST_LOCATE(0);
    const auto move = [&](int station, int point, int slot) {
        double* rec = &lw.LAYER_POINT_STATE[static_cast<std::size_t>(point_record(station, point))];
        for (int k = 0; k < 9; ++k) {
            if (mode == 2) driver::set_hist_double(slot + k, rec[k]);
            else rec[k] = driver::hist_double(slot + k);
        }
    };
    if (w == 1) {
        if (mode == 1) hist_read(subtri, records);
        for (int s = 1; s <= stations; ++s) move(s, 1, 9 * (s - 1) + 1);
        if (mode == 2) hist_write(subtri, records);
        return;
    }
    for (int s = 1; s <= stations; ++s) {
        const std::int32_t rec = stations * (subtri - 1) + s;
        if (mode == 1) hist_read(rec, records);
        for (int i = 1; i <= w; ++i) move(s, i, 9 * (i - 1) + 1);
        if (mode == 2) hist_write(rec, records);
    }
}

} // namespace

bool shell_increment_from_saved_state(std::int32_t material_code, std::int32_t nonlinear,
                                      std::int32_t linear_material) {
    if ((linear_material & 1) != 0) return false;
    const bool path_independent = material_code == 1 || material_code == 2 || material_code == 5 || material_code == 8;
    return nonlinear != 0 || !path_independent;
}

void LAYER_TOTALS_IO(std::int32_t material_code, std::int32_t count, std::int32_t dofs, std::int32_t mode) {
    auto& e = SHELL_ELEMENT;
    const auto n = static_cast<std::size_t>(std::clamp(dofs, 0, kShellMaxDofs));
    const std::int32_t hflag = history_code(material_code) ? 1 : 0;
    const std::int32_t records = block_records(material_code, count, hflag);
    driver::HIST_LOCATE(0);
    if (mode == 2) {
        for (std::size_t i = 0; i < n; ++i) driver::set_hist_double(static_cast<std::int32_t>(i) + 1, e.u[i]);
        hist_write(records, records);
        return;
    }
    // A block or record never written reads as zeros: the increment is then
    // the whole total.
    hist_read(records, records);
    for (std::size_t i = 0; i < n; ++i) e.du[i] = e.u[i] - driver::hist_double(static_cast<std::int32_t>(i) + 1);
}

void LAYER_STATE_MOVE(std::span<double, 8> record, std::int32_t kind, std::int32_t mode) {
    if (kind < 1 || kind > 3) return;
    auto& ls = LAYER_STATE;
    const std::int32_t b = ls.station;
    auto& centroid = ls.centroid[static_cast<std::size_t>(kind - 1)];
    if (b == 0 || b == 4 || b < 0 || b > 4) {
        if (mode == 1) std::copy(centroid.begin(), centroid.end(), record.begin());
        else std::copy(record.begin(), record.end(), centroid.begin());
        return;
    }
    auto& corners = corner_array(kind);
    const auto c0 = static_cast<std::size_t>(6 * (b - 1));
    const auto s0 = static_cast<std::size_t>(2 * (b - 1));
    if (mode == 1) {
        for (std::size_t i = 0; i < 6; ++i) record[i] = corners[c0 + i];
        if (kind == 1) {
            record[6] = ls.corner_shear[s0];
            record[7] = ls.corner_shear[s0 + 1];
        } else {
            record[6] = centroid[6];
            record[7] = centroid[7];
        }
    } else {
        for (std::size_t i = 0; i < 6; ++i) corners[c0 + i] = record[i];
        if (kind == 1) {
            ls.corner_shear[s0] = record[6];
            ls.corner_shear[s0 + 1] = record[7];
        }
    }
}

void LAYER_POINT_IO(std::int32_t subtri, std::int32_t count, std::int32_t material_code, std::int32_t history_flag,
                    std::int32_t mode) {
    std::int32_t r = 1, w = 0;
    thin_layout(material_code, r, w);
    std::int32_t n = SHELL_GROUP.SHELL_MEMBRANE_OPTION == 1 ? 1 : kThicknessPoints;
    if (history_flag != 1) n = 1;
    const std::int32_t records = block_records(material_code, count, history_flag);
    const bool plastic = material_code == 3 || material_code == 13 || (material_code >= 14 && material_code <= 100);
    const bool kinematic = ELEM_SHAPE_TABLES.HARDENING_KIND == 1;
    const bool large = driver::HIST_BUFFER.LARGE_STRAIN_WORD == 1;
    driver::HIST_LOCATE(0);
    for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t j = 1; j <= r; ++j) {
            const std::int32_t rec = r * n * (subtri - 1) + r * (i - 1) + j;
            if (mode == 1) hist_read(rec, records);
            if (plastic) {
                const int v0 = plastic_block_start(j, kinematic, large);
                if (mode == 2) {
                    for (int s = 1; s <= 4; ++s) pack_before_write(j, kinematic, large, s, i);
                    if (j == 1)
                        for (int s = 1; s <= 4; ++s) set_hist_float(2 * 4 * w + s, static_cast<float>(point_status(s, i)));
                }
                for (int s = 1; s <= 4; ++s)
                    for (int v = 0; v < w; ++v) {
                        const std::int32_t slot = (s - 1) * w + v + 1;
                        if (mode == 2) driver::set_hist_double(slot, point_value(s, i, v0 + v));
                        else point_value(s, i, v0 + v) = driver::hist_double(slot);
                    }
                if (kinematic && !large && (j == 2 || j == 3)) {
                    // Values 43-45 of stations 1, 2 (record 2) or 3, 4 (record 3).
                    const int sa = j == 2 ? 1 : 3;
                    for (int q = 0; q < 2; ++q)
                        for (int v = 0; v < 3; ++v) {
                            const std::int32_t slot = 4 * w + 3 * q + v + 1;
                            if (mode == 2) driver::set_hist_double(slot, point_value(sa + q, i, 43 + v));
                            else point_value(sa + q, i, 43 + v) = driver::hist_double(slot);
                        }
                }
                if (mode == 1) {
                    for (int s = 1; s <= 4; ++s) unpack_after_read(j, kinematic, large, s, i);
                    if (j == 1)
                        for (int s = 1; s <= 4; ++s)
                            point_status(s, i) = static_cast<std::int32_t>(hist_float(2 * 4 * w + s));
                }
            } else if (material_code == 4 || material_code == 7) {
                for (int s = 1; s <= 4; ++s)
                    for (int v = 1; v <= 8; ++v) {
                        const std::int32_t slot = (s - 1) * 8 + v;
                        if (mode == 2) driver::set_hist_double(slot, point_value(s, i, v));
                        else point_value(s, i, v) = driver::hist_double(slot);
                    }
            } else if (material_code == 9 || material_code >= 101) {
                for (int v = 1; v <= 63; ++v) {
                    if (mode == 2) driver::set_hist_double(v, point_value(j, i, v));
                    else point_value(j, i, v) = driver::hist_double(v);
                }
            }
            if (mode == 2) hist_write(rec, records);
        }
}

void LAYER_STATE_IO(std::int32_t subtri, std::int32_t material_code, std::int32_t count, std::int32_t history_flag,
                    std::int32_t layer_count, std::int32_t mode) {
    if (material_code > 100) {
        user_point_io(subtri, material_code, count, mode);
        return;
    }
    const bool thin = LAYER_STATE.thin == 1;
    if (thin && history_flag == 1) {
        LAYER_POINT_IO(subtri, count, material_code, history_flag, mode);
        return;
    }
    auto& lw = LAYER_WORK;
    driver::HIST_LOCATE(0);
    if (history_code(material_code)) {
        // One record per thickness point: its values (a thick facet keeps its
        // points in the first station block) and its status.
        bool status = false;
        const int v = thick_point_values(material_code, status);
        const std::int32_t n = rule_points();
        const std::int32_t records = block_records(material_code, count, history_flag);
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t rec = n * (subtri - 1) + i;
            if (mode == 1) hist_read(rec, records);
            for (int k = 1; k <= v; ++k) {
                if (mode == 2) driver::set_hist_double(k, point_value(1, i, k));
                else point_value(1, i, k) = driver::hist_double(k);
            }
            if (status) {
                if (mode == 2) driver::hist_word(2 * v + 1) = static_cast<std::uint32_t>(point_status(1, i));
                else point_status(1, i) = static_cast<std::int32_t>(driver::hist_word(2 * v + 1));
            }
            if (mode == 2) hist_write(rec, records);
        }
        return;
    }
    // Generalized state: the old resultants and the total strains (thin
    // facets also the corner strains), the layer statuses of a laminate; the
    // wrinkling membrane keeps its station values in a second record.
    const std::int32_t per = material_code == 11 ? 2 : 1;
    const std::int32_t records = block_records(material_code, count, history_flag);
    std::int32_t rec = per * (subtri - 1) + 1;
    if (mode == 1) hist_read(rec, records);
    int slot = 1;
    const auto move = [&](double& x) {
        if (mode == 2) driver::set_hist_double(slot, x);
        else x = driver::hist_double(slot);
        ++slot;
    };
    for (auto& x : lw.LAYER_RESULTANTS_OLD) move(x);
    for (int k = 0; k < 8; ++k) move(lw.LAYER_STRAIN_TOTAL[static_cast<std::size_t>(k)]);
    if (thin)
        for (auto& x : lw.CORNER_STRAIN) move(x);
    if (material_code == 8) {
        const int n = std::clamp(layer_count, 0, kMaxLayers);
        for (int k = 0; k < n; ++k) {
            auto& s = LAYER_TABLES.status[static_cast<std::size_t>(k)];
            if (mode == 2) driver::hist_word(2 * (slot - 1) + k + 1) = static_cast<std::uint32_t>(s);
            else s = static_cast<std::int32_t>(driver::hist_word(2 * (slot - 1) + k + 1));
        }
    }
    if (mode == 2) hist_write(rec, records);
    if (material_code != 11) return;
    // Wrinkling station values: the fifteen kept values of every station in
    // use (c2, s2, ezz, nuw, the last saved resultants, the membrane strain
    // totals), then the statuses as 4-byte words.
    rec += 1;
    if (mode == 1) hist_read(rec, records);
    const int first = thin ? 1 : 4;
    slot = 1;
    for (int s = first; s <= 4; ++s)
        for (int k = 0; k < WRINKLE_STATUS; ++k) move(LAYER_KERNEL.wrinkle[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(k)]);
    int word = 2 * (slot - 1) + 1;
    for (int s = first; s <= 4; ++s) {
        auto& st = LAYER_KERNEL.wrinkle[static_cast<std::size_t>(s - 1)];
        if (mode == 2) driver::hist_word(word) = static_cast<std::uint32_t>(static_cast<std::int32_t>(st[WRINKLE_STATUS]));
        else st[WRINKLE_STATUS] = static_cast<double>(static_cast<std::int32_t>(driver::hist_word(word)));
        ++word;
    }
    if (mode == 2) hist_write(rec, records);
}

} // namespace solver::elements
