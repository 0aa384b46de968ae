// The surface kernels on flat arrays, for the connector code: the
// coordinates and presence words are copied into the node tables of the
// kernels, and the results copied to the flat fields of GAP_WORK.
#include <algorithm>
#include <vector>

#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/gap/surface_kernels.h"

namespace solver::contact {
namespace {

std::vector<Xyz> nodes_of(std::span<const float> X, std::int32_t n) {
    std::vector<Xyz> out(static_cast<std::size_t>(std::clamp(n, 0, 9)));
    for (std::size_t j = 0; j < out.size(); ++j)
        for (std::size_t c = 0; c < 3; ++c)
            if (3 * j + c < X.size()) out[j][c] = X[3 * j + c];
    return out;
}

std::vector<Presence> presence_of(std::span<const std::int32_t> words, std::int32_t n) {
    std::vector<Presence> out(9, Presence{0, 0, 0});
    for (std::size_t j = 0; j < out.size() && j < static_cast<std::size_t>(std::max(n, 0)); ++j)
        for (std::size_t c = 0; c < 3; ++c)
            if (3 * j + c < words.size()) out[j][c] = words[3 * j + c];
    return out;
}

// The shape values and derivatives of the last evaluation as flat copies.
void copy_flat() {
    auto& w = GAP_WORK;
    w.N = w.shape;
    for (std::size_t k = 0; k < 9; ++k) {
        w.dN[2 * k] = w.deriv[k][0];
        w.dN[2 * k + 1] = w.deriv[k][1];
    }
    w.projection = w.result;
}

} // namespace

void SURF_SHAPE(double r, double s, std::span<const std::int32_t> presence, std::int32_t n, std::int32_t mode) {
    const auto p = presence_of(presence, n);
    SURF_SHAPE(r, s, std::span<const Presence>(p), n, mode);
    copy_flat();
}

void SURF_SHAPE_DERIV(double r0, double s0, std::span<const float, 3> P, std::span<const float> X,
                      std::span<const std::int32_t> presence, std::int32_t n, std::int32_t) {
    const auto x = nodes_of(X, n);
    const auto p = presence_of(presence, n);
    // Faces of the connector code are never quadrilaterals closed as
    // triangles: no constant corner tangents.
    auto& gs = GAP_STATE;
    const std::int32_t face_kind = gs.face_kind;
    gs.face_kind = 0;
    SURF_SHAPE_DERIV(r0, s0, P, std::span<const Xyz>(x), std::span<const Presence>(p), n);
    gs.face_kind = face_kind;
    copy_flat();
}

void SURF_INTERP_POINT(std::span<const float> X, std::span<float, 3> out, std::int32_t n) {
    const auto x = nodes_of(X, n);
    SURF_INTERP_POINT(std::span<const Xyz>(x), out, n);
}

void CENTROID_R4(std::span<const float> X, std::span<double, 3> out, std::int32_t n) {
    const auto x = nodes_of(X, n);
    CENTROID_R4(std::span<const Xyz>(x), out, n);
}

} // namespace solver::contact
