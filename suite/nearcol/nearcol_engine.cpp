// The Nearcol engine: sets of faces whose triangles come through the
// application's callbacks, and closest-approach queries between instances,
// answered by the shared geometry kernel.
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "suite/geomkernel/proximity_mesh.h"
#include "suite/nearcol/nearcol.h"

namespace {

using geomkernel::Box;
using geomkernel::ProximityMesh;
using geomkernel::TriangleMesh;
using geomkernel::Vec3;

constexpr int kVersion = 1;

// A face belongs to one set for its whole life. The facets are a private copy of the application's
// arrays, so they stay usable after those arrays are handed back.
struct Face {
    void* object = nullptr;
    NEARCOL_Handle set = 0;
    std::optional<TriangleMesh> facets;  // kept from first use (option 0)
};

// The position of a handle in faces becomes the owner tag of its triangles in mesh, so a change to
// the list has to reset mesh as well.
struct Set {
    void* object = nullptr;
    std::vector<NEARCOL_Handle> faces;       // in the order they were added
    std::shared_ptr<const ProximityMesh> mesh;  // all faces' triangles; null = to be built
};

// An instance refers to its set by handle, not by pointer, so it may outlive the set. No operation
// changes matrix after AddInstance, which is why placed depends only on the set mesh it was made
// from.
struct Instance {
    NEARCOL_Handle set = 0;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::shared_ptr<const ProximityMesh> placed;  // the set's mesh moved by matrix
    std::shared_ptr<const ProximityMesh> placed_from;  // the set mesh it was made from
};

// Equal bounds are not empty: a flat face with zmin = zmax = 2 gives a usable box of no thickness,
// while xmin = 1 with xmax = 0 gives the empty default box.
Box box_from(const double b[6]) {
    Box box;
    if (b[0] > b[3] || b[1] > b[4] || b[2] > b[5]) return box;  // empty
    box.lo = {b[0], b[1], b[2]};
    box.hi = {b[3], b[4], b[5]};
    return box;
}

// Encloses the eight moved corners in a new axis-aligned box. The result can be larger than the
// moved contents (a unit square turned 45 degrees about z gets a box about 1.41 wide), so it can
// rule out nearness but cannot prove it. An empty box has no real corners and is returned as it
// is.
Box transformed_box(const Box& box, const double m[16]) {
    if (box.empty() || geomkernel::is_identity(m)) return box;
    Box out;
    // Each bit of c picks low or high on one axis: c = 5 is binary 101 and gives hi.x, lo.y, hi.z.
    for (int c = 0; c < 8; ++c)
        out.grow(geomkernel::transform_point(
            m, {(c & 1) ? box.hi.x : box.lo.x, (c & 2) ? box.hi.y : box.lo.y, (c & 4) ? box.hi.z : box.lo.z}));
    return out;
}

// Holds sets, faces and instances in maps keyed by handles from one shared counter. Adding objects
// only records them; the application is asked for boxes and triangles when ClosestApproach needs
// them. A query goes from cheap to costly: placed boxes first, then the set's merged mesh, then
// that mesh moved by the instance's matrix, then the kernel. Changes to a set's faces, the facet
// callback or the option drop the merged meshes they affect, and the next query that needs one
// builds it again.
class Engine final : public NEARCOL_Engine {
public:
    int GetVersion() override { return kVersion; }

    int AddSet(void* object, NEARCOL_Handle* set) override {
        if (!set) return NEARCOL_BAD_ARGUMENT;
        return guarded([&] {
            // The caller's handle is written only after the map entry exists, so a
            // NEARCOL_NO_MEMORY answer leaves it untouched.
            const NEARCOL_Handle h = next_handle();
            sets_[h].object = object;
            *set = h;
            return NEARCOL_OK;
        });
    }

    int AddInstance(int flags, NEARCOL_Handle set, NEARCOL_Handle* instance, const double matrix[16]) override {
        if (!instance || flags != 0) return NEARCOL_BAD_ARGUMENT;
        if (!sets_.contains(set)) return NEARCOL_BAD_HANDLE;
        return guarded([&] {
            const NEARCOL_Handle h = next_handle();
            Instance& in = instances_[h];
            in.set = set;
            // Without a matrix the entry keeps the identity from its initialiser.
            if (matrix)
                for (int k = 0; k < 16; ++k) in.matrix[k] = matrix[k];
            *instance = h;
            return NEARCOL_OK;
        });
    }

    int EraseSet(NEARCOL_Handle set) override {
        const auto it = sets_.find(set);
        if (it == sets_.end()) return NEARCOL_BAD_HANDLE;
        // The faces go first because their list lives inside the set entry that the next line
        // destroys. Instances stay behind until EraseInstance.
        for (const NEARCOL_Handle f : it->second.faces) faces_.erase(f);
        sets_.erase(it);
        return NEARCOL_OK;
    }

    int EraseInstance(NEARCOL_Handle instance) override {
        return instances_.erase(instance) ? NEARCOL_OK : NEARCOL_BAD_HANDLE;
    }

    int AddFace(NEARCOL_Handle set, void* object, int kind, NEARCOL_Handle* face) override {
        if (!face || kind != NEARCOL_FACE_TRIANGULATED) return NEARCOL_BAD_ARGUMENT;
        const auto it = sets_.find(set);
        if (it == sets_.end()) return NEARCOL_BAD_HANDLE;
        return guarded([&] {
            const NEARCOL_Handle h = next_handle();
            it->second.faces.push_back(h);
            // The merged mesh lacks the new face. Facets already kept for the other faces are not
            // dropped, so the rebuild can reuse them.
            it->second.mesh.reset();
            Face& f = faces_[h];
            f.object = object;
            f.set = set;
            *face = h;
            return NEARCOL_OK;
        });
    }

    int EraseFace(NEARCOL_Handle face) override {
        const auto it = faces_.find(face);
        if (it == faces_.end()) return NEARCOL_BAD_HANDLE;
        // The lookup cannot miss, because EraseSet removes a set's faces together with the set.
        Set& s = sets_.at(it->second.set);
        std::erase(s.faces, face);
        s.mesh.reset();
        faces_.erase(it);
        return NEARCOL_OK;
    }

    // Boxes are asked for at each query and not kept, so changing a box callback leaves nothing to
    // invalidate. Null switches that source off, and placed_box falls through to the next one.
    int SetSetBoxCallback(NEARCOL_BoxFn fn) override { set_box_ = fn; return NEARCOL_OK; }
    int SetFaceBoxCallback(NEARCOL_BoxFn fn) override { face_box_ = fn; return NEARCOL_OK; }
    int SetFacetCallback(NEARCOL_FacetFn fn) override {
        facet_ = fn;
        // Kept triangles came from the previous callback and must not be mixed with those of the
        // new one.
        forget_facets();
        return NEARCOL_OK;
    }
    int SetFreeCallback(NEARCOL_FreeFn fn) override { free_ = fn; return NEARCOL_OK; }

    int SetOption(int option) override {
        if (option != NEARCOL_OPTION_CACHE_FACETS && option != NEARCOL_OPTION_FETCH_EVERY_QUERY)
            return NEARCOL_BAD_ARGUMENT;
        option_ = option;
        // This happens even when the option does not change, so setting option 0 again makes the
        // engine ask for all triangles afresh.
        forget_facets();
        return NEARCOL_OK;
    }

    int ClosestApproach(NEARCOL_Handle instance1, NEARCOL_Handle instance2, double distance,
                        double* found_distance, double point1[3], double point2[3]) override {
        // Written as !(distance >= 0) so that NaN is refused along with negative values. A
        // distance of 0 is allowed.
        if (!found_distance || !point1 || !point2 || !(distance >= 0) || std::isinf(distance))
            return NEARCOL_FAILED;
        const auto i1 = instances_.find(instance1), i2 = instances_.find(instance2);
        if (i1 == instances_.end() || i2 == instances_.end()) return NEARCOL_FAILED;
        Instance& a = i1->second;
        Instance& b = i2->second;
        // A set may have been erased since its instance was made; the sets_.at calls in placed_box
        // and placed_mesh rely on this check.
        if (!sets_.contains(a.set) || !sets_.contains(b.set)) return NEARCOL_FAILED;
        try {
            // Boxes from the application spare the triangles of far sets.
            const auto box_a = placed_box(a), box_b = placed_box(b);
            if (!box_a || !box_b) return NEARCOL_FAILED;
            // A set with nothing in it is near nothing, so the answer is known without any
            // triangles.
            if (box_a->empty() || box_b->empty()) return NEARCOL_APART;
            // Both sides are squared: a gap of 3 against a distance of 2 compares 9 > 4 and ends
            // here. A gap equal to the distance goes on to the triangles.
            if (geomkernel::box_distance2(*box_a, *box_b) > distance * distance) return NEARCOL_APART;

            const auto mesh_a = placed_mesh(a);
            const auto mesh_b = placed_mesh(b);
            if (!mesh_a || !mesh_b) return NEARCOL_FAILED;
            // Needs the same set and equal matrices, not the same instance handle. One set placed
            // in two different positions is compared as two separate bodies.
            const bool self = a.set == b.set && same_matrix(a, b);
            const auto r = self ? geomkernel::closest_self_approach(*mesh_a, distance)
                                : geomkernel::closest_approach(*mesh_a, *mesh_b, distance);
            // The set meshes are dropped only after the kernel has answered, so one query shares a
            // single fetch between the box step, the mesh step and two instances of the same set.
            // The local pointers keep the meshes alive meanwhile.
            if (option_ == NEARCOL_OPTION_FETCH_EVERY_QUERY) {
                sets_.at(a.set).mesh.reset();
                sets_.at(b.set).mesh.reset();
            }
            switch (r.kind) {
            case geomkernel::Proximity::Apart:
                return NEARCOL_APART;
            case geomkernel::Proximity::Touching:
                return NEARCOL_TOUCHING;
            case geomkernel::Proximity::Within:
                break;
            }
            *found_distance = r.distance;
            // The output arguments are written only on this path; p lies on the first instance and
            // q on the second.
            point1[0] = r.p.x, point1[1] = r.p.y, point1[2] = r.p.z;
            point2[0] = r.q.x, point2[1] = r.q.y, point2[2] = r.q.z;
            return NEARCOL_CLOSE;
        } catch (const std::bad_alloc&) {
            // This operation has its own set of answers, so it catches the exception itself
            // instead of going through guarded.
            return NEARCOL_FAILED;
        }
    }

    int Reserved07() override { return NEARCOL_UNSUPPORTED; }
    int Reserved08() override { return NEARCOL_UNSUPPORTED; }
    int Reserved09() override { return NEARCOL_UNSUPPORTED; }
    int Reserved10() override { return NEARCOL_UNSUPPORTED; }
    int Reserved11() override { return NEARCOL_UNSUPPORTED; }
    int Reserved12() override { return NEARCOL_UNSUPPORTED; }
    int Reserved13() override { return NEARCOL_UNSUPPORTED; }
    int Reserved14() override { return NEARCOL_UNSUPPORTED; }
    int Reserved17() override { return NEARCOL_UNSUPPORTED; }
    int Reserved18() override { return NEARCOL_UNSUPPORTED; }
    int Reserved19() override { return NEARCOL_UNSUPPORTED; }
    int Reserved20() override { return NEARCOL_UNSUPPORTED; }
    int Reserved21() override { return NEARCOL_UNSUPPORTED; }
    int Reserved22() override { return NEARCOL_UNSUPPORTED; }
    int Reserved23() override { return NEARCOL_UNSUPPORTED; }
    int Reserved24() override { return NEARCOL_UNSUPPORTED; }
    int Reserved25() override { return NEARCOL_UNSUPPORTED; }
    int Reserved27() override { return NEARCOL_UNSUPPORTED; }
    int Reserved28() override { return NEARCOL_UNSUPPORTED; }
    int Reserved29() override { return NEARCOL_UNSUPPORTED; }
    int Reserved30() override { return NEARCOL_UNSUPPORTED; }
    int Reserved31() override { return NEARCOL_UNSUPPORTED; }
    int Reserved32() override { return NEARCOL_UNSUPPORTED; }
    int Reserved33() override { return NEARCOL_UNSUPPORTED; }
    int Reserved34() override { return NEARCOL_UNSUPPORTED; }
    int Reserved35() override { return NEARCOL_UNSUPPORTED; }
    int Reserved36() override { return NEARCOL_UNSUPPORTED; }
    int Reserved38() override { return NEARCOL_UNSUPPORTED; }
    int Reserved40() override { return NEARCOL_UNSUPPORTED; }
    int Reserved41() override { return NEARCOL_UNSUPPORTED; }
    int Reserved42() override { return NEARCOL_UNSUPPORTED; }
    int Reserved43() override { return NEARCOL_UNSUPPORTED; }
    int Reserved44() override { return NEARCOL_UNSUPPORTED; }
    int Reserved45() override { return NEARCOL_UNSUPPORTED; }
    int Reserved46() override { return NEARCOL_UNSUPPORTED; }
    int Reserved47() override { return NEARCOL_UNSUPPORTED; }

private:
    // Runs the body of an Add operation and turns running out of memory into an answer code, so
    // that std::bad_alloc does not pass through the binary interface. Other exception types are
    // not caught.
    template <class Fn>
    static int guarded(Fn&& fn) {
        try {
            return fn();
        } catch (const std::bad_alloc&) {
            return NEARCOL_NO_MEMORY;
        }
    }

    // Counts up before returning, so the first handle is 1 and 0 is never given out. Handles are
    // not reused after an erase, so an old instance cannot attach itself to a newer set. At the
    // top of the range it throws bad_alloc, which guarded reports as NEARCOL_NO_MEMORY.
    NEARCOL_Handle next_handle() {
        if (last_handle_ == UINT32_MAX) throw std::bad_alloc();  // handles used up
        return ++last_handle_;
    }

    // Both levels must go: a merged mesh left in place would hide the missing facets, since
    // set_mesh returns it at once. Moved copies in the instances need no reset, because
    // placed_mesh notices that the set mesh has changed.
    void forget_facets() {
        for (auto& [h, f] : faces_) f.facets.reset();
        for (auto& [h, s] : sets_) s.mesh.reset();
    }

    // Exact comparison without tolerance: a difference in the last bit of one entry makes two
    // placements distinct.
    static bool same_matrix(const Instance& a, const Instance& b) {
        for (int k = 0; k < 16; ++k)
            if (a.matrix[k] != b.matrix[k]) return false;
        return true;
    }

    // The set's box in place: from the set box callback, else the union of
    // the face box callbacks, else from the triangles; nullopt on failure.
    std::optional<Box> placed_box(Instance& in) {
        Set& s = sets_.at(in.set);
        Box box;
        if (set_box_) {
            double b[6];
            if (set_box_(s.object, b) != 0) return std::nullopt;
            box = box_from(b);
        } else if (face_box_) {
            // A set without faces leaves the box empty, which ClosestApproach answers as
            // NEARCOL_APART.
            for (const NEARCOL_Handle f : s.faces) {
                double b[6];
                if (face_box_(faces_.at(f).object, b) != 0) return std::nullopt;
                box.grow(box_from(b));
            }
        } else {
            // The mesh built here stays in the set, so placed_mesh finds it later in the same
            // query.
            const auto mesh = set_mesh(s);
            if (!mesh) return std::nullopt;
            box = mesh->box();
        }
        return transformed_box(box, in.matrix);
    }

    std::shared_ptr<const ProximityMesh> placed_mesh(Instance& in) {
        Set& s = sets_.at(in.set);
        const auto mesh = set_mesh(s);
        // Covers two cases: a null mesh passes the failure on, and an identity placement shares
        // the set's mesh instead of copying it.
        if (!mesh || geomkernel::is_identity(in.matrix)) return mesh;
        // Comparing pointers is enough because placed_from keeps the old mesh alive, so a rebuilt
        // mesh cannot turn up at the same address. Were only a raw address kept, a stale placement
        // could pass as current.
        if (in.placed_from != mesh) {
            in.placed = std::make_shared<const ProximityMesh>(geomkernel::transformed(mesh->mesh(), in.matrix));
            // Set only after the moved mesh exists; if making it throws, the next query tries
            // again.
            in.placed_from = mesh;
        }
        return in.placed;
    }

    // The triangles of all the set's faces, each tagged with the face's
    // position in the set; null when a face's triangles cannot be had.
    std::shared_ptr<const ProximityMesh> set_mesh(Set& s) {
        if (s.mesh) return s.mesh;
        TriangleMesh all;
        for (std::size_t k = 0; k < s.faces.size(); ++k) {
            Face& f = faces_.at(s.faces[k]);
            if (!f.facets) {
                auto got = fetch_facets(f.object);
                // Leaves s.mesh null, so a later query retries. With option 0 the faces fetched
                // before the failing one keep their triangles.
                if (!got) return nullptr;
                f.facets = std::move(*got);
            }
            // Each face numbers its vertices from 0, so its indices are shifted by the vertices
            // already merged. If the first face brought 4 vertices, triangle 0, 1, 2 of the second
            // becomes 4, 5, 6.
            const int base = static_cast<int>(all.vertices.size());
            all.vertices.insert(all.vertices.end(), f.facets->vertices.begin(), f.facets->vertices.end());
            for (const auto& t : f.facets->triangles) {
                all.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
                all.owner.push_back(static_cast<int>(k));
            }
            // The triangles are already copied into the merged mesh, so the face need not keep its
            // own.
            if (option_ == NEARCOL_OPTION_FETCH_EVERY_QUERY) f.facets.reset();
        }
        s.mesh = std::make_shared<const ProximityMesh>(std::move(all));
        return s.mesh;
    }

    // Asks the application for a face's triangles and copies them; the
    // application's arrays go back through the free callback.
    std::optional<TriangleMesh> fetch_facets(void* object) {
        if (!facet_) return std::nullopt;
        // The -1 values make a callback that leaves a format field unset fail the checks below,
        // and an unset ownership keeps the engine from freeing arrays it was not given.
        int nv = 0, nt = 0, vertex_format = -1, index_base = -1, ownership = -1;
        double* xyz = nullptr;
        int* tri = nullptr;
        const int rc = facet_(object, &nv, &xyz, &vertex_format, &index_base, &nt, &tri, &ownership);
        struct Release {
            NEARCOL_FreeFn free;
            void* memory;
            ~Release() {
                if (free && memory) free(memory);
            }
        };
        // After a failed call the array pointers are not trusted, so nothing is freed even if they
        // were set.
        const bool engine_frees = rc == 0 && ownership == 0;
        // The guards come before the checks, so the arrays are handed back on every way out:
        // refused data, an allocation failure, or success once the copy is made.
        const Release release_xyz{engine_frees ? free_ : nullptr, xyz};
        const Release release_tri{engine_frees ? free_ : nullptr, tri};
        // Null arrays are accepted where the matching count is 0, so a face may have no triangles.
        // Other formats or index bases are refused, not converted.
        if (rc != 0 || vertex_format != 0 || index_base != 0 || nv < 0 || nt < 0 ||
            (nv > 0 && !xyz) || (nt > 0 && !tri))
            return std::nullopt;
        TriangleMesh m;
        m.vertices.resize(nv);
        for (int v = 0; v < nv; ++v) m.vertices[v] = {xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]};
        m.triangles.resize(nt);
        for (int t = 0; t < nt; ++t) m.triangles[t] = {tri[3 * t], tri[3 * t + 1], tri[3 * t + 2]};
        // Checked once here, on the copy, before the indices are shifted and merged in set_mesh.
        if (!geomkernel::mesh_is_valid(m)) return std::nullopt;
        return m;
    }

    NEARCOL_Handle last_handle_ = 0;
    std::unordered_map<NEARCOL_Handle, Set> sets_;
    std::unordered_map<NEARCOL_Handle, Face> faces_;
    std::unordered_map<NEARCOL_Handle, Instance> instances_;
    NEARCOL_FacetFn facet_ = nullptr;
    NEARCOL_BoxFn face_box_ = nullptr;
    NEARCOL_BoxFn set_box_ = nullptr;
    NEARCOL_FreeFn free_ = nullptr;
    int option_ = NEARCOL_OPTION_CACHE_FACETS;
};

} // namespace

// The engine crosses the C interface as a plain pointer: made here, released
// by nearcolDeleteEngine.
extern "C" NEARCOL_Engine* nearcolCreateEngine() {
    // An exception must not escape through a C function, so failure becomes null.
    try {
        return std::make_unique<Engine>().release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

extern "C" void nearcolDeleteEngine(NEARCOL_Engine* engine) {
    // The cast back to Engine is needed because the interface's destructor is protected and not
    // virtual. It relies on the pointer having come from nearcolCreateEngine.
    std::unique_ptr<Engine> owned(static_cast<Engine*>(engine));
}
