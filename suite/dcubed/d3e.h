#pragma once
// The D3E part of the D-Cubed geometry kit (libdcud3e39.so): the kit's base
// object, model data (sets of faces whose triangles the application supplies
// through "frustum" callbacks), boxes, journalling and the kit's file object.
// The collision part (libdcucdm39.so, cdm.h) answers queries on this model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#define D3E_API __attribute__((visibility("default")))

// Set and face handles; 0 is never a valid handle.
using D3E_handle = std::uint32_t;

// Kit results.
enum : int {
    D3E_OK = 0,
    D3E_QUALIFIED = 1,        // answered; the outcome qualifies the answer
    D3E_BAD_HANDLE = 2,
    D3E_BAD_ARGUMENT = 3,
    D3E_NO_MEMORY = 4,
    D3E_CALLBACK_FAILED = 5,  // a frustum callback failed or gave unusable data
    D3E_NO_DATA = 6,          // the set's data is unloaded, or no facet callback is registered
    D3E_FILE_ERROR = 7,
};

// The one face type the kit knows: a triangulated face.
constexpr int D3E_FACE_TRIANGULATED = 7;

// Frustum records: arrays of callback words, each word a function of the
// type its index names (cast to the generic word type).
using D3E_frustum_word = void (*)();

// Model-data record (60 words).
struct D3E_MD_frustum {
    D3E_frustum_word word[60];
};
constexpr int D3E_MD_FACET_DATA = 41;  // D3E_MD_facet_fn
constexpr int D3E_MD_REBIND_SET = 50;  // D3E_MD_rebind_fn
// The triangles of a face, in arrays the application makes and the kit
// hands back through the miscellaneous free callback; answers 0 on success.
// Per-triangle vertex counts must all be 3.
using D3E_MD_facet_fn = int (*)(void* application, void* face, int* vertex_count, double** coordinates,
                                int* triangle_count, int** triangle_vertex_counts, int** triangles);
// Asked by D3E_MD::load_set_data: the application puts the set's faces back
// (add_face and move_to_set); answers 0 on success.
using D3E_MD_rebind_fn = int (*)(void* application, void* set);

// Miscellaneous record (4 words).
struct D3E_MISC_frustum {
    D3E_frustum_word word[4];
};
constexpr int D3E_MISC_FREE = 2;  // D3E_MISC_free_fn
using D3E_MISC_free_fn = int (*)(void* application, void* memory);

// The kit's file object: a stream with its write and flush functions.
struct D3E_FILE;
using D3E_FILE_write_fn = std::size_t (*)(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
using D3E_FILE_flush_fn = int (*)(std::FILE* stream);
// A file object on an open stream (which stays the caller's), or null.
D3E_API D3E_FILE* D3E_FILE_construct_full(std::FILE* stream, D3E_FILE_write_fn write, D3E_FILE_flush_fn flush);
D3E_API void D3E_FILE_destruct(D3E_FILE* file);

// One face's triangulation as the application gave it.
struct D3E_FACETS {
    std::vector<double> xyz;      // x, y, z per vertex
    std::vector<int> triangles;   // 3 vertex indices (0-based) per triangle
    std::uint64_t generation = 0; // new at every fetch
    std::shared_ptr<void> derived;  // what the collision part builds on them; goes with them
};

// The kit's base: its model of sets and faces, the registered callbacks and
// the journal. The application pointer is handed back to every callback.
class D3E_API D3E_BASE {
public:
    explicit D3E_BASE(void* application);
    ~D3E_BASE();
    D3E_BASE(const D3E_BASE&) = delete;
    D3E_BASE& operator=(const D3E_BASE&) = delete;

    void* application() const;

    // What the collision part reads. Each answers a kit result.
    // The faces of a set (D3E_NO_DATA while its data is unloaded).
    int set_faces(D3E_handle set, std::vector<D3E_handle>& faces) const;
    // A set's placement (row-major 4 x 4; identity unless set_has_changed).
    int set_transform(D3E_handle set, double matrix[16]) const;
    // A face's triangles, fetched through the facet callback on first use
    // and kept until the face or its set's data goes.
    int face_facets(D3E_handle face, D3E_FACETS*& facets);
    void* face_object(D3E_handle face) const;
    // Writes one journal line when journalling at level >= level.
    void journal(int level, const std::string& line);

    struct Impl;
    Impl& impl() { return *impl_; }
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Model data. Every function answers a kit result.
namespace D3E_MD {
D3E_API int enquire_frustum_functions(D3E_BASE& base, D3E_MD_frustum* record);
D3E_API int register_frustum_functions(D3E_BASE& base, const D3E_MD_frustum* record);
D3E_API int add_set(D3E_BASE& base, void* object, D3E_handle* set);
// A face outside any set until move_to_set puts it into one.
D3E_API int add_face(D3E_BASE& base, void* object, D3E_handle* face, int type);
D3E_API int move_to_set(D3E_BASE& base, D3E_handle face, D3E_handle set);
// Erases a set with its faces.
D3E_API int erase_set(D3E_BASE& base, D3E_handle set);
// Drops the set's faces and their triangles; queries then answer D3E_NO_DATA
// until load_set_data has the application put them back.
D3E_API int unload_set_data(D3E_BASE& base, D3E_handle set);
D3E_API int load_set_data(D3E_BASE& base, D3E_handle set);
// The set moved: its new placement (row-major 4 x 4, as in set_transform).
D3E_API int set_has_changed(D3E_BASE& base, D3E_handle set, const double matrix[16]);
} // namespace D3E_MD

// Geometric utilities.
namespace D3E_GU {
// The box (xmin, ymin, zmin, xmax, ymax, zmax) of a set in place, or of two
// sets together when second is not 0. An empty set gives min > max.
D3E_API int get_box(D3E_BASE& base, D3E_handle set, D3E_handle second, double box[6]);
} // namespace D3E_GU

// Miscellaneous.
namespace D3E_MISC {
D3E_API int enquire_frustum_functions(D3E_BASE& base, D3E_MISC_frustum* record);
D3E_API int register_frustum_functions(D3E_BASE& base, const D3E_MISC_frustum* record);
// Journals the kit's calls to file under the given name: level 1 model
// changes, 2 also queries, 3 also callbacks. The file object stays the
// caller's and must outlive the journalling (stop_journalling or the base).
D3E_API int start_journalling(D3E_BASE& base, D3E_FILE* file, const char* name, int level);
D3E_API int stop_journalling(D3E_BASE& base);
} // namespace D3E_MISC
