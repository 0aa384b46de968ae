// The D3E part of the kit: base object, model data, boxes, journalling.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "suite/dcubed/d3e.h"

// The stream is borrowed, so releasing this object does not close it. write is required, while
// flush may be null and is tested before each use.
struct D3E_FILE {
    std::FILE* stream;
    D3E_FILE_write_fn write;
    D3E_FILE_flush_fn flush;
};

// The file object crosses the interface as a plain pointer: made here,
// released by D3E_FILE_destruct.
D3E_FILE* D3E_FILE_construct_full(std::FILE* stream, D3E_FILE_write_fn write, D3E_FILE_flush_fn flush) {
    if (!stream || !write) return nullptr;
    try {
        return std::make_unique<D3E_FILE>(D3E_FILE{stream, write, flush}).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The temporary owner deletes the object as it goes out of scope; null is accepted and does
// nothing.
void D3E_FILE_destruct(D3E_FILE* file) { std::unique_ptr<D3E_FILE> owned(file); }

namespace {

// facets stays null until face_facets first succeeds for the face, and is then reused for the life
// of the record.
struct FaceRecord {
    void* object = nullptr;
    D3E_handle set = 0;  // 0 while outside any set
    std::unique_ptr<D3E_FACETS> facets;
};

// An unloaded set has no faces but keeps its object and matrix, so a later load_set_data finds it
// in the same placement.
struct SetRecord {
    void* object = nullptr;
    std::vector<D3E_handle> faces;
    bool loaded = true;
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Turns running out of memory into a kit result, so that it does not cross the interface as an
// exception. Other exceptions pass through.
template <class Fn>
int guarded(Fn&& fn) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return D3E_NO_MEMORY;
    }
}

// A callback must be called through its real type, so the generic word is cast back here before
// use. An unset word stays null and can be tested by the caller.
template <class Fn>
Fn word_as(D3E_frustum_word w) {
    return reinterpret_cast<Fn>(w);
}

} // namespace

struct D3E_BASE::Impl {
    void* application = nullptr;
    // Sets and faces draw from this one counter, so a set and a face never share a number. The
    // first handle is 1, and numbers are not reused, so the handle of something erased stays
    // unknown.
    D3E_handle last_handle = 0;
    std::uint64_t last_generation = 0;
    std::unordered_map<D3E_handle, SetRecord> sets;
    std::unordered_map<D3E_handle, FaceRecord> faces;
    D3E_MD_frustum md{};
    D3E_MISC_frustum misc{};
    D3E_FILE* journal = nullptr;
    int journal_level = 0;

    // Throws instead of wrapping round to 0, the invalid handle; guarded then reports
    // D3E_NO_MEMORY.
    D3E_handle next_handle() {
        if (last_handle == UINT32_MAX) throw std::bad_alloc();  // handles used up
        return ++last_handle;
    }

    // Hands an array back to the application that made it. With no free callback registered, the
    // array is left alone.
    void release(void* memory) {
        if (!memory) return;
        if (const auto fn = word_as<D3E_MISC_free_fn>(misc.word[D3E_MISC_FREE])) fn(application, memory);
    }

    // The face must exist, or at() throws. A non-zero set always names an existing set, because
    // drop_faces removes the face records before a set is erased.
    void detach(D3E_handle face) {
        FaceRecord& f = faces.at(face);
        if (f.set) std::erase(sets.at(f.set).faces, face);
        f.set = 0;
    }

    // Erases the face records themselves, not just their membership: the handles become invalid
    // and the triangles go with them.
    void drop_faces(SetRecord& s) {
        for (const D3E_handle f : s.faces) faces.erase(f);
        s.faces.clear();
    }
};

D3E_BASE::D3E_BASE(void* application) : impl_(std::make_unique<Impl>()) { impl_->application = application; }

D3E_BASE::~D3E_BASE() = default;

void* D3E_BASE::application() const { return impl_->application; }

// Gives a copy of the list, so a caller can go on looping over it while callbacks change the set.
int D3E_BASE::set_faces(D3E_handle set, std::vector<D3E_handle>& faces) const {
    const auto it = impl_->sets.find(set);
    if (it == impl_->sets.end()) return D3E_BAD_HANDLE;
    if (!it->second.loaded) return D3E_NO_DATA;
    return guarded([&] {
        faces = it->second.faces;
        return D3E_OK;
    });
}

int D3E_BASE::set_transform(D3E_handle set, double matrix[16]) const {
    const auto it = impl_->sets.find(set);
    if (it == impl_->sets.end()) return D3E_BAD_HANDLE;
    std::copy_n(it->second.matrix, 16, matrix);
    return D3E_OK;
}

void* D3E_BASE::face_object(D3E_handle face) const {
    const auto it = impl_->faces.find(face);
    return it == impl_->faces.end() ? nullptr : it->second.object;
}

// Answers from the stored triangles when there are any, otherwise fetches, checks and copies them.
// A failed fetch stores nothing, so the next call asks the application again.
int D3E_BASE::face_facets(D3E_handle face, D3E_FACETS*& facets) {
    const auto it = impl_->faces.find(face);
    if (it == impl_->faces.end()) return D3E_BAD_HANDLE;
    FaceRecord& f = it->second;
    if (f.facets) {
        facets = f.facets.get();
        return D3E_OK;
    }
    const auto fetch = word_as<D3E_MD_facet_fn>(impl_->md.word[D3E_MD_FACET_DATA]);
    if (!fetch) return D3E_NO_DATA;
    int nv = 0, nt = 0;
    double* xyz = nullptr;
    int* counts = nullptr;
    int* tri = nullptr;
    const int rc = fetch(impl_->application, f.object, &nv, &xyz, &nt, &counts, &tri);
    journal(3, "facet data callback -> " + std::to_string(rc));
    // Returns one application array when it goes out of scope, so every way out below, including a
    // refusal or an exception, gives all three back. The kit keeps only its own copies.
    struct Release {
        Impl& impl;
        void* memory;
        ~Release() { impl.release(memory); }
    };
    const Release r1{*impl_, xyz}, r2{*impl_, counts}, r3{*impl_, tri};
    // A null array is accepted when its count is 0, so a face without triangles is valid.
    if (rc != 0 || nv < 0 || nt < 0 || (nv > 0 && !xyz) || (nt > 0 && (!tri || !counts)))
        return D3E_CALLBACK_FAILED;
    // The copy is built aside and moved into the face only after all checks pass, so no partly
    // checked data is ever stored.
    return guarded([&] {
        auto got = std::make_unique<D3E_FACETS>();
        // Widening the count before multiplying keeps the product out of int, where 1,000,000,000
        // vertices times 3 would overflow.
        got->xyz.assign(xyz, xyz + 3 * static_cast<std::size_t>(nv));
        got->triangles.assign(tri, tri + 3 * static_cast<std::size_t>(nt));
        for (int t = 0; t < nt; ++t)
            if (counts[t] != 3) return D3E_CALLBACK_FAILED;
        // Indices are 0-based: with nv = 4, 0 to 3 pass and 4 is refused. The meshes of the
        // collision part rely on this check.
        for (const int v : got->triangles)
            if (v < 0 || v >= nv) return D3E_CALLBACK_FAILED;
        got->generation = ++impl_->last_generation;
        f.facets = std::move(got);
        facets = f.facets.get();
        return D3E_OK;
    });
}

// A line is written when its level is at or below the journal's: at level 2, lines of level 1 and
// 2 appear and those of level 3 are dropped. Flushing after each line keeps the journal current if
// the process ends abruptly.
void D3E_BASE::journal(int level, const std::string& line) {
    if (!impl_->journal || impl_->journal_level < level) return;
    const std::string text = line + "\n";
    impl_->journal->write(text.data(), 1, text.size(), impl_->journal->stream);
    if (impl_->journal->flush) impl_->journal->flush(impl_->journal->stream);
}

namespace D3E_MD {

int enquire_frustum_functions(D3E_BASE& base, D3E_MD_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    *record = base.impl().md;
    return D3E_OK;
}

// Replaces the whole record, so to change one callback, enquire first, alter that word and
// register the result. Triangles already fetched are kept and are not asked for again.
int register_frustum_functions(D3E_BASE& base, const D3E_MD_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    base.impl().md = *record;
    base.journal(1, "register model data functions");
    return D3E_OK;
}

// A new set starts loaded, empty and with the identity placement. The handle is written only on
// success, which is why the journal line reads it only then.
int add_set(D3E_BASE& base, void* object, D3E_handle* set) {
    if (!set) return D3E_BAD_ARGUMENT;
    const int rc = guarded([&] {
        auto& impl = base.impl();
        const D3E_handle h = impl.next_handle();
        impl.sets[h].object = object;
        *set = h;
        return D3E_OK;
    });
    base.journal(1, "add_set -> " + std::to_string(rc) + (rc == D3E_OK ? " set " + std::to_string(*set) : ""));
    return rc;
}

// The face starts outside any set, and its triangles are not requested until a query needs them.
int add_face(D3E_BASE& base, void* object, D3E_handle* face, int type) {
    if (!face || type != D3E_FACE_TRIANGULATED) return D3E_BAD_ARGUMENT;
    const int rc = guarded([&] {
        auto& impl = base.impl();
        const D3E_handle h = impl.next_handle();
        impl.faces[h].object = object;
        *face = h;
        return D3E_OK;
    });
    base.journal(1, "add_face -> " + std::to_string(rc) + (rc == D3E_OK ? " face " + std::to_string(*face) : ""));
    return rc;
}

// Takes the face out of its old set, if any, and appends it to the new one. Moving it to the set
// it is already in just puts it last in the list.
int move_to_set(D3E_BASE& base, D3E_handle face, D3E_handle set) {
    auto& impl = base.impl();
    const auto s = impl.sets.find(set);
    if (!impl.faces.contains(face) || s == impl.sets.end()) return D3E_BAD_HANDLE;
    if (!s->second.loaded) return D3E_NO_DATA;
    const int rc = guarded([&] {
        // Room is made before the face is detached, so the append cannot fail for lack of memory
        // and leave the face in neither set.
        s->second.faces.reserve(s->second.faces.size() + 1);
        impl.detach(face);
        s->second.faces.push_back(face);
        impl.faces.at(face).set = set;
        return D3E_OK;
    });
    base.journal(1, "move_to_set face " + std::to_string(face) + " set " + std::to_string(set) + " -> " +
                        std::to_string(rc));
    return rc;
}

int erase_set(D3E_BASE& base, D3E_handle set) {
    auto& impl = base.impl();
    const auto it = impl.sets.find(set);
    if (it == impl.sets.end()) return D3E_BAD_HANDLE;
    // The faces live in their own map, so they must go before the set. Left behind, they would
    // name a set that no longer exists and make detach throw.
    impl.drop_faces(it->second);
    impl.sets.erase(it);
    base.journal(1, "erase_set " + std::to_string(set));
    return D3E_OK;
}

int unload_set_data(D3E_BASE& base, D3E_handle set) {
    auto& impl = base.impl();
    const auto it = impl.sets.find(set);
    if (it == impl.sets.end()) return D3E_BAD_HANDLE;
    impl.drop_faces(it->second);
    // This flag is what tells an unloaded set, whose queries answer D3E_NO_DATA, from a loaded one
    // that is merely empty.
    it->second.loaded = false;
    base.journal(1, "unload_set_data " + std::to_string(set));
    return D3E_OK;
}

int load_set_data(D3E_BASE& base, D3E_handle set) {
    auto& impl = base.impl();
    const auto it = impl.sets.find(set);
    if (it == impl.sets.end()) return D3E_BAD_HANDLE;
    // Loading twice is harmless: the callback is not asked again, so no faces are added a second
    // time.
    if (it->second.loaded) return D3E_OK;
    const auto rebind = word_as<D3E_MD_rebind_fn>(impl.md.word[D3E_MD_REBIND_SET]);
    if (!rebind) return D3E_NO_DATA;
    // Must come before the callback, which puts faces back through move_to_set, and that refuses a
    // set that is not loaded.
    it->second.loaded = true;
    const int cb = rebind(impl.application, it->second.object);
    base.journal(3, "rebind set callback -> " + std::to_string(cb));
    SetRecord& s = impl.sets.at(set);  // the callback may have added sets
    // The callback may have put back some faces before it failed. They are dropped so that the set
    // returns to the plain unloaded state and can be loaded again.
    if (cb != 0) {
        impl.drop_faces(s);
        s.loaded = false;
        return D3E_CALLBACK_FAILED;
    }
    base.journal(1, "load_set_data " + std::to_string(set));
    return D3E_OK;
}

// The matrix replaces the old placement and is not combined with it. Stored triangles are in the
// face's own frame and stay valid, since the placement is applied when they are used.
int set_has_changed(D3E_BASE& base, D3E_handle set, const double matrix[16]) {
    if (!matrix) return D3E_BAD_ARGUMENT;
    auto& impl = base.impl();
    const auto it = impl.sets.find(set);
    if (it == impl.sets.end()) return D3E_BAD_HANDLE;
    std::copy_n(matrix, 16, it->second.matrix);
    base.journal(1, "set_has_changed " + std::to_string(set));
    return D3E_OK;
}

} // namespace D3E_MD

namespace D3E_GU {

int get_box(D3E_BASE& base, D3E_handle set, D3E_handle second, double box[6]) {
    if (!box) return D3E_BAD_ARGUMENT;
    // Starting from an inverted infinite box makes the first vertex set both limits; with no
    // vertices at all it is returned as it stands, with min > max.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    std::vector<D3E_handle> sets{set};
    if (second != 0) sets.push_back(second);
    for (const D3E_handle s : sets) {
        std::vector<D3E_handle> faces;
        double m[16];
        if (const int rc = base.set_faces(s, faces); rc != D3E_OK) return rc;
        base.set_transform(s, m);
        for (const D3E_handle f : faces) {
            D3E_FACETS* facets = nullptr;
            if (const int rc = base.face_facets(f, facets); rc != D3E_OK) return rc;
            for (std::size_t v = 0; v + 2 < facets->xyz.size(); v += 3) {
                const double* p = &facets->xyz[v];
                for (int r = 0; r < 3; ++r) {
                    // One row of the matrix gives one coordinate, with the translation in its
                    // fourth column. For a pure shift of 10 along x, the point (1, 2, 3) gives 1 +
                    // 10 = 11 for r = 0. The bottom row is not used.
                    const double c = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                    lo[r] = std::min(lo[r], c);
                    hi[r] = std::max(hi[r], c);
                }
            }
        }
    }
    for (int r = 0; r < 3; ++r) {
        box[r] = lo[r];
        box[r + 3] = hi[r];
    }
    return D3E_OK;
}

} // namespace D3E_GU

namespace D3E_MISC {

int enquire_frustum_functions(D3E_BASE& base, D3E_MISC_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    *record = base.impl().misc;
    return D3E_OK;
}

int register_frustum_functions(D3E_BASE& base, const D3E_MISC_frustum* record) {
    if (!record) return D3E_BAD_ARGUMENT;
    base.impl().misc = *record;
    base.journal(1, "register miscellaneous functions");
    return D3E_OK;
}

// Replaces any journal already running. If the heading cannot be written in full, journalling is
// left off altogether; the previous journal is not restored.
int start_journalling(D3E_BASE& base, D3E_FILE* file, const char* name, int level) {
    if (!file || !name || level < 1 || level > 3) return D3E_BAD_ARGUMENT;
    auto& impl = base.impl();
    impl.journal = file;
    impl.journal_level = level;
    const std::string head = std::string("D3E journal ") + name + " level " + std::to_string(level) + "\n";
    if (file->write(head.data(), 1, head.size(), file->stream) != head.size()) {
        impl.journal = nullptr;
        impl.journal_level = 0;
        return D3E_FILE_ERROR;
    }
    if (file->flush) file->flush(file->stream);
    return D3E_OK;
}

// Only forgets the file object, which remains the caller's to destruct. Calling it with no journal
// running is harmless.
int stop_journalling(D3E_BASE& base) {
    base.impl().journal = nullptr;
    base.impl().journal_level = 0;
    return D3E_OK;
}

} // namespace D3E_MISC
