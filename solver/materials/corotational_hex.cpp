#include "solver/materials/corotational_hex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "common/record_registry.h"
#include "common/worker_pool.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/step_loop.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::materials {

HyperPlasWork HYPER_PLAS_WORK;
static const common::RecordReset reset_hyper_plas{[] { HYPER_PLAS_WORK.reset(); }};

namespace {

// The frames HEX8_FRAME_IO last restored or saved, by element: what its next
// restore most likely reads, kept for HEX8_FRAME_OF so that forming ahead
// need not read the history records again. Kept only once HEX8_FRAME_OF has
// been asked (runs that form ahead); empty otherwise.
struct KeptFrame {
    std::array<double, 9> R0{};
    std::array<double, 24> u0{};
    bool kept = false;
};
std::vector<KeptFrame> kept_frames;
const common::RecordReset reset_kept_frames{[] { std::vector<KeptFrame>().swap(kept_frames); }};

// Keeps R0 and u0 as the frame of the current element (when frames are kept).
void keep_frame(const std::array<double, 9>& R0, std::span<const double, 24> u0) {
    const auto i = static_cast<std::size_t>(equations::ELEM_LOOP.current) - 1;
    if (i >= kept_frames.size()) return;
    auto& k = kept_frames[i];
    k.R0 = R0;
    std::copy(u0.begin(), u0.end(), k.u0.begin());
    k.kept = true;
}

void forget_frame() {
    const auto i = static_cast<std::size_t>(equations::ELEM_LOOP.current) - 1;
    if (i < kept_frames.size()) kept_frames[i].kept = false;
}

using Mat3 = std::array<double, 9>;  // by rows

std::size_t at(int i) { return static_cast<std::size_t>(i); }

constexpr double kXi[8] = {-1, 1, 1, -1, -1, 1, 1, -1};
constexpr double kEta[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
constexpr double kZeta[8] = {-1, -1, -1, -1, 1, 1, 1, 1};

// The frame record (point 1) and the displacement record (point 2) of the
// element's block in history section 2.
constexpr std::int32_t kFramePoint = 1, kDisplacementPoint = 2, kFramePoints = 2;
constexpr std::int32_t kDisplacementWords = 48;

// dN/dxi of the trilinear functions at (xi, eta, zeta), three per node.
std::array<double, 24> natural_derivatives(double xi, double eta, double zeta) {
    std::array<double, 24> dN{};
    for (int k = 0; k < 8; ++k) {
        dN[at(3 * k)] = 0.125 * kXi[k] * (1 + kEta[k] * eta) * (1 + kZeta[k] * zeta);
        dN[at(3 * k + 1)] = 0.125 * kEta[k] * (1 + kXi[k] * xi) * (1 + kZeta[k] * zeta);
        dN[at(3 * k + 2)] = 0.125 * kZeta[k] * (1 + kXi[k] * xi) * (1 + kEta[k] * eta);
    }
    return dN;
}

// J(i, j) = sum_k dN_k/dxi_i x_kj (by rows) of the coordinates x.
Mat3 jacobian(const std::array<double, 24>& dN, std::span<const double, 24> x) {
    Mat3 J{};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) J[at(3 * i + j)] += dN[at(3 * k + i)] * x[at(3 * k + j)];
    return J;
}

double det3(const Mat3& a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

Mat3 inverse3(const Mat3& a, double det) {
    return {(a[4] * a[8] - a[5] * a[7]) / det,  -(a[1] * a[8] - a[2] * a[7]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
            -(a[3] * a[8] - a[5] * a[6]) / det, (a[0] * a[8] - a[2] * a[6]) / det,  -(a[0] * a[5] - a[2] * a[3]) / det,
            (a[3] * a[7] - a[4] * a[6]) / det,  -(a[0] * a[7] - a[1] * a[6]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[at(3 * i + j)] += a[at(3 * i + k)] * b[at(3 * k + j)];
    return c;
}

// Gram-Schmidt on the rows: keeps the stored rotation orthonormal over many
// steps (each turn is orthogonal up to rounding).
void orthonormalise(Mat3& R) {
    auto row = [&](int r) { return std::array<double, 3>{R[at(3 * r)], R[at(3 * r + 1)], R[at(3 * r + 2)]}; };
    auto put = [&](int r, const std::array<double, 3>& v) {
        for (int c = 0; c < 3; ++c) R[at(3 * r + c)] = v[at(c)];
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto unit = [&](std::array<double, 3> v) {
        const double n = std::sqrt(dot(v, v));
        for (auto& x : v) x /= n;
        return v;
    };
    const auto a = unit(row(0));
    auto b = row(1);
    const double ab = dot(a, b);
    for (int c = 0; c < 3; ++c) b[at(c)] -= ab * a[at(c)];
    b = unit(b);
    put(0, a);
    put(1, b);
    put(2, {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
}

// The end of an element that cannot be evaluated in this step: the step is
// cut back with automatic stepping, or made again where a failed fixed step
// may be (driver::ask_step_repeat); otherwise the run ends.
bool refuse(const std::string& what) {
    if (driver::ask_step_repeat("element " + std::to_string(equations::ELEM_LOOP.current) + " " + what)) return false;
    const std::int32_t element = equations::ELEM_LOOP.current;
    const std::int32_t step = driver::STEP_STATE.global_step;
    const std::string text = "Error:  Element " + std::to_string(element) + " " + what + " in step " + std::to_string(step);
    driver::report_line("");
    driver::report_line("      " + text);
    if (modeldb::ANALYSIS_CONTROL.automatic_stepping != 0) {
        driver::STEP_RESET.reason = 6;
        driver::report_line("      Due to automatic stepping, the program is going to reduce");
        driver::report_line("      the time(or arc) increment, and repeat solution for this step.");
        return false;
    }
    shell::STATUS_TEXT(text, 2);
    driver::RUN_END();
}

} // namespace

void HEX8_FRAME_IO(std::int32_t mode, std::span<const double, 24> u) {
    auto& f = HYPER_PLAS_WORK;
    auto& hb = driver::HIST_BUFFER;
    if (mode == 2) {
        // The frame and the displacements it belongs to (HIST_FRAME_IO keeps
        // the frame by columns; R is kept by rows).
        std::array<double, 9> F{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) F[at(3 * j + i)] = f.R[at(3 * i + j)];
        driver::HIST_FRAME_IO(F, kFramePoint, kFramePoints, 2);
        driver::HIST_LOCATE(2);
        hb.data_length = kDisplacementWords;
        for (int k = 0; k < 24; ++k) driver::set_hist_double(k + 1, u[at(k)]);
        driver::HIST_IO(kDisplacementPoint, kFramePoints, 2);
        keep_frame(f.R, u);
        return;
    }
    const bool first_solution = driver::STEP_STATE.global_step <= 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
                                driver::STEP_STATE.STRESS_PASS_KIND == 0;
    f.R0 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    f.u0.fill(0.0);
    f.missing = 1;
    if (first_solution) {
        // The run starts unturned from the displacements it starts from.
        for (int k = 0; k < 24; ++k) f.u0[at(k)] = u[at(k)];
        f.missing = 0;
    } else {
        std::array<double, 9> F{};
        driver::HIST_FRAME_IO(F, kFramePoint, kFramePoints, 1);
        if (hb.record_marker != 0) {
            driver::HIST_LOCATE(2);
            hb.data_length = kDisplacementWords;
            driver::HIST_IO(kDisplacementPoint, kFramePoints, 1);
            if (hb.record_marker != 0) {
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) f.R0[at(3 * i + j)] = F[at(3 * j + i)];
                for (int k = 0; k < 24; ++k) f.u0[at(k)] = driver::hist_double(k + 1);
                f.missing = 0;
            }
        }
        if (f.missing == 0)
            keep_frame(f.R0, f.u0);
        else
            forget_frame();
    }
    f.R = f.R0;
}

void HEX8_FRAME_OF(std::int32_t element, std::span<const double, 24> u, std::array<double, 9>& R0,
                   std::array<double, 24>& u0) {
    R0 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    u0.fill(0.0);
    const bool first_solution = driver::STEP_STATE.global_step <= 1 && equations::ELEM_LOOP.ITER_COUNT == 0 &&
                                driver::STEP_STATE.STRESS_PASS_KIND == 0;
    if (first_solution) {
        for (int k = 0; k < 24; ++k) u0[at(k)] = u[at(k)];
        return;
    }
    // The frame this element's routine last restored or saved, if kept;
    // frames are kept from the first time one is asked for on.
    const auto i = static_cast<std::size_t>(element) - 1;
    if (kept_frames.empty()) {
        // Fresh pages supplied side by side by the worker threads, which
        // form ahead when frames are asked for.
        const auto count = static_cast<std::size_t>(std::max(modeldb::MODEL_TABLES.ELEM_MAX, 0));
        common::reserve_supplied_side_by_side(kept_frames, count, common::worker_threads());
        kept_frames.resize(count);
    }
    if (i < kept_frames.size() && kept_frames[i].kept) {
        R0 = kept_frames[i].R0;
        u0 = kept_frames[i].u0;
        return;
    }
    // Word pairs (2j - 1, 2j) of a record hold the 8-byte value j.
    const auto value = [](const std::array<std::uint32_t, 126>& w, int j) {
        const auto lo = static_cast<std::uint64_t>(w[at(2 * j - 2)]), hi = static_cast<std::uint64_t>(w[at(2 * j - 1)]);
        return std::bit_cast<double>(lo | (hi << 32));
    };
    std::array<std::uint32_t, 126> frame{}, displacements{};
    if (driver::HIST_PEEK(element, 2, kFramePoint, 18, frame) == 0) return;
    if (driver::HIST_PEEK(element, 2, kDisplacementPoint, kDisplacementWords, displacements) == 0) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R0[at(3 * i + j)] = value(frame, 3 * j + i + 1);
    for (int k = 0; k < 24; ++k) u0[at(k)] = value(displacements, k + 1);
}

HexTurn HEX8_TURN(std::span<const double, 24> x, std::span<const double, 24> u, const std::array<double, 9>& R0,
                  const std::array<double, 24>& u0, std::array<double, 9>& R, std::span<double, 24> q) {
    std::array<double, 24> X{}, mid{}, du{};
    for (int i = 0; i < 24; ++i) {
        X[at(i)] = x[at(i)] - u[at(i)];
        du[at(i)] = u[at(i)] - u0[at(i)];
        mid[at(i)] = x[at(i)] - 0.5 * du[at(i)];
    }
    // The element must keep its sense at the centre and the integration
    // points.
    const double g = 0.5773502588272095;
    const double points[9][3] = {{0, 0, 0}, {-g, -g, -g}, {g, -g, -g}, {g, g, -g}, {-g, g, -g},
                                 {-g, -g, g}, {g, -g, g},  {g, g, g},   {-g, g, g}};
    for (const auto& p : points) {
        const auto dN = natural_derivatives(p[0], p[1], p[2]);
        const double ref = det3(jacobian(dN, X));
        const double cur = det3(jacobian(dN, x));
        if (!(ref != 0) || !(cur / ref > 0))
            return HexTurn::inside_out;
    }
    // The half-way configuration of a turn by the angle t is shrunk by
    // cos(t / 2) across the axis: a volume ratio of 0.01 stops turns above
    // about 168 degrees within one step, whose spin would be ambiguous.
    const auto dN0 = natural_derivatives(0, 0, 0);
    const Mat3 Jmid = jacobian(dN0, mid);
    const double det_mid = det3(Jmid);
    if (!(det_mid / det3(jacobian(dN0, X)) > 0.01)) return HexTurn::half_revolution;
    // The spin of the displacement change at the centre of the half-way
    // configuration: L(i, j) = d du_i / d x_j.
    const Mat3 Jinv = inverse3(Jmid, det_mid);
    Mat3 L{};
    for (int k = 0; k < 8; ++k) {
        double dx[3];
        for (int j = 0; j < 3; ++j) dx[j] = Jinv[at(3 * j)] * dN0[at(3 * k)] + Jinv[at(3 * j + 1)] * dN0[at(3 * k + 1)] +
                                            Jinv[at(3 * j + 2)] * dN0[at(3 * k + 2)];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) L[at(3 * i + j)] += du[at(3 * k + i)] * dx[j];
    }
    // dR = (I - W/2)^-1 (I + W/2), W = (L - L^T) / 2.
    Mat3 A{}, B{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double w = 0.25 * (L[at(3 * i + j)] - L[at(3 * j + i)]);
            const double id = i == j ? 1.0 : 0.0;
            A[at(3 * i + j)] = id - w;
            B[at(3 * i + j)] = id + w;
        }
    const Mat3 dR = multiply(inverse3(A, det3(A)), B);
    R = multiply(dR, R0);
    orthonormalise(R);
    // q = x - R X, node by node, about the centres of the two configurations
    // (a rigid translation strains nothing; taking it off keeps q small).
    std::array<double, 3> xc{}, Xc{};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i) {
            xc[at(i)] += 0.125 * x[at(3 * k + i)];
            Xc[at(i)] += 0.125 * X[at(3 * k + i)];
        }
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i) {
            double rx = 0;
            for (int j = 0; j < 3; ++j) rx += R[at(3 * i + j)] * (X[at(3 * k + j)] - Xc[at(j)]);
            q[at(3 * k + i)] = x[at(3 * k + i)] - xc[at(i)] - rx;
        }
    return HexTurn::turned;
}

bool HEX8_COROTATE(std::span<const double, 24> x, std::span<const double, 24> u, std::span<double, 24> q) {
    auto& f = HYPER_PLAS_WORK;
    switch (HEX8_TURN(x, u, f.R0, f.u0, f.R, q)) {
    case HexTurn::inside_out: return refuse("is turned inside out (its volume at an integration point is not positive)");
    case HexTurn::half_revolution: return refuse("turns by close to half a revolution or more");
    case HexTurn::turned: break;
    }
    return true;
}

} // namespace solver::materials
