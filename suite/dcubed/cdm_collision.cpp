// The CDM part of the kit: closest approach of two sets of faces, answered
// by the shared geometry kernel on each face's triangles.
#include <cmath>
#include <new>

#include "suite/dcubed/cdm.h"
#include "suite/geomkernel/proximity_mesh.h"

namespace {

using geomkernel::ProximityMesh;

// Regroups the flat arrays in threes, so six coordinates become two vertices (v = 0 and 3). The
// vertex indices are copied unchecked because face_facets has already refused any outside the
// vertex range.
std::shared_ptr<const ProximityMesh> mesh_of(const D3E_FACETS& facets) {
    geomkernel::TriangleMesh m;
    m.vertices.reserve(facets.xyz.size() / 3);
    for (std::size_t v = 0; v + 2 < facets.xyz.size(); v += 3)
        m.vertices.push_back({facets.xyz[v], facets.xyz[v + 1], facets.xyz[v + 2]});
    m.triangles.reserve(facets.triangles.size() / 3);
    for (std::size_t t = 0; t + 2 < facets.triangles.size(); t += 3)
        m.triangles.push_back({facets.triangles[t], facets.triangles[t + 1], facets.triangles[t + 2]});
    return std::make_shared<const ProximityMesh>(std::move(m));
}

} // namespace

struct D3E_CD::Impl {
    D3E_BASE& base;
    D3E_CD_frustum cd{};
    // Guards clap_distance and clap: approach fills those while it is still searching, so they
    // count as an answer only once this is true.
    bool clap_valid = false;
    double clap_distance = 0;
    D3E_CLAP_DATA clap[2];

    explicit Impl(D3E_BASE& b) : base(b) {}

    // A face's triangles as a kernel mesh in the set's placement; the mesh
    // in the face's own frame is kept with its facets.
    int face_mesh(D3E_handle face, const double m[16], std::shared_ptr<const ProximityMesh>& out) {
        D3E_FACETS* facets = nullptr;
        if (const int rc = base.face_facets(face, facets); rc != D3E_OK) return rc;
        // The cast from the untyped slot holds because this is the type stored there below. Since
        // the slot lives in the facets, dropping a face's triangles drops its mesh too.
        auto local = std::static_pointer_cast<const ProximityMesh>(facets->derived);
        if (!local) {
            local = mesh_of(*facets);
            facets->derived = std::const_pointer_cast<ProximityMesh>(local);
        }
        // Only the untransformed mesh is cached. A placed copy is built anew on each call, so
        // moving a set needs no cache to be cleared.
        out = geomkernel::is_identity(m)
                  ? local
                  : std::make_shared<const ProximityMesh>(geomkernel::transformed(local->mesh(), m));
        return D3E_OK;
    }

    // With no filter registered every pair is compared. accept starts at 0, so a callback that
    // succeeds without setting it passes the pair over.
    bool accepted(void* face1, void* face2) {
        const auto filter = reinterpret_cast<D3E_CD_filter_fn>(cd.word[D3E_CD_PAIR_FILTER]);
        if (!filter) return true;
        int accept = 0;
        return filter(base.application(), face1, face2, &accept) == 0 && accept != 0;
    }

    // Compares face pairs one by one, keeping the closest so far. The outcome is written only with
    // D3E_OK or D3E_QUALIFIED; the first failing face ends the search with its own result.
    int approach(D3E_handle set1, D3E_handle set2, double distance, int pair_status, int& outcome) {
        std::vector<D3E_handle> faces1, faces2;
        double m1[16], m2[16];
        if (const int rc = base.set_faces(set1, faces1); rc != D3E_OK) return rc;
        if (const int rc = base.set_faces(set2, faces2); rc != D3E_OK) return rc;
        // The results need no check, since set_faces has just found both handles.
        base.set_transform(set1, m1);
        base.set_transform(set2, m2);
        const bool self = pair_status == 0;
        double best = distance;
        bool found = false;
        for (std::size_t i = 0; i < faces1.size(); ++i) {
            // For a set against itself, starting at i takes each pair once and includes each face
            // with itself: three faces give 6 comparisons instead of 9. This relies on both lists
            // being the same, hence the set1 == set2 condition in compute_closest_approach.
            for (std::size_t j = self ? i : 0; j < faces2.size(); ++j) {
                const D3E_handle f1 = faces1[i], f2 = faces2[j];
                void* o1 = base.face_object(f1);
                void* o2 = base.face_object(f2);
                if (!accepted(o1, o2)) continue;
                std::shared_ptr<const ProximityMesh> a, b;
                if (const int rc = face_mesh(f1, m1, a); rc != D3E_OK) return rc;
                if (const int rc = face_mesh(f2, m2, b); rc != D3E_OK) return rc;
                // Passing best rather than distance narrows the search as closer pairs turn up. A
                // face against itself needs the self query, as its triangles share vertices and
                // would otherwise count as touching.
                const auto r = (self && f1 == f2) ? geomkernel::closest_self_approach(*a, best)
                                                  : geomkernel::closest_approach(*a, *b, best);
                // Contact settles the whole query, so the remaining pairs are skipped. clap_valid
                // stays false even if an earlier pair has already filled clap.
                if (r.kind == geomkernel::Proximity::Touching) {
                    outcome = D3E_CLAP_CLASH;
                    return D3E_QUALIFIED;
                }
                // The first hit is taken even when it lies exactly at the limit; later ones must
                // be strictly closer. With distance 5 and pairs at 5, 3 and 3, the second pair is
                // kept.
                if (r.kind == geomkernel::Proximity::Within && (!found || r.distance < best)) {
                    found = true;
                    best = r.distance;
                    clap_distance = r.distance;
                    clap[0] = {o1, {r.p.x, r.p.y, r.p.z}, f1};
                    clap[1] = {o2, {r.q.x, r.q.y, r.q.z}, f2};
                }
            }
        }
        // Also reached when a set is empty or the filter passed over every pair.
        if (!found) {
            outcome = D3E_CLAP_BEYOND;
            return D3E_QUALIFIED;
        }
        clap_valid = true;
        outcome = D3E_CLAP_CLEAR;
        return D3E_OK;
    }
};

D3E_CD::D3E_CD(D3E_BASE& base) : impl_(std::make_unique<Impl>(base)) {}

D3E_CD::~D3E_CD() = default;

int D3E_CD::enquire_frustum_functions(D3E_CD_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    *record = impl_->cd;
    return D3E_OK;
}

int D3E_CD::register_frustum_functions(const D3E_CD_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    impl_->cd = *record;
    impl_->base.journal(1, "register collision functions");
    return D3E_OK;
}

int D3E_CD::compute_closest_approach(D3E_handle set1, D3E_handle set2, double distance, int pair_status,
                                     int* outcome) {
    if (!outcome) return D3E_BAD_ARGUMENT;
    *outcome = D3E_CLAP_NONE;
    // Cleared before the arguments are checked, so a refused or failed query also discards the
    // previous answer.
    impl_->clap_valid = false;
    int rc = D3E_BAD_ARGUMENT;
    // A NaN distance fails the first comparison and is refused along with negative and infinite
    // ones; 0 is allowed.
    if (distance >= 0 && !std::isinf(distance) && (pair_status == 1 || (pair_status == 0 && set1 == set2))) {
        try {
            rc = impl_->approach(set1, set2, distance, pair_status, *outcome);
        } catch (const std::bad_alloc&) {
            rc = D3E_NO_MEMORY;
        }
    }
    if (rc != D3E_OK && rc != D3E_QUALIFIED) *outcome = D3E_CLAP_NONE;
    impl_->base.journal(2, "compute_closest_approach " + std::to_string(set1) + " " + std::to_string(set2) +
                               " -> " + std::to_string(rc) + " outcome " + std::to_string(*outcome));
    return rc;
}

int D3E_CD::get_clap_distance(double* distance) {
    if (!distance) return D3E_BAD_ARGUMENT;
    if (!impl_->clap_valid) return D3E_NO_DATA;
    *distance = impl_->clap_distance;
    return D3E_OK;
}

int D3E_CD::get_clap_data(D3E_CLAP_DATA* first, D3E_CLAP_DATA* second) {
    if (!first || !second) return D3E_BAD_ARGUMENT;
    if (!impl_->clap_valid) return D3E_NO_DATA;
    *first = impl_->clap[0];
    *second = impl_->clap[1];
    return D3E_OK;
}
