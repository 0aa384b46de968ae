#pragma once
// Nearcol: a triangle proximity engine. The application describes its
// geometry as sets of faces; the engine asks for each face's triangles and
// box through callbacks the application registers, and answers how close two
// placed sets (instances) come to each other.
//
// The engine is a C++ interface with numbered operations: the slot number of
// each operation is part of the binary interface, so operations are never
// reordered and unused slots stay reserved. It has no virtual destructor: an
// engine is released with nearcolDeleteEngine.
#include <cstdint>

// Set, face and instance handles; 0 is never a valid handle.
using NEARCOL_Handle = std::uint32_t;

// Facet callback: the triangles of a face, in arrays the application makes
// and the engine hands back through the free callback. vertex_format 0 means
// x, y, z doubles per vertex; index_base 0 means 0-based triangle indices;
// ownership 0 means the engine releases both arrays through the free
// callback. Answers 0 on success.
using NEARCOL_FacetFn = int (*)(void* face, int* vertex_count, double** coordinates, int* vertex_format,
                                int* index_base, int* triangle_count, int** triangles, int* ownership);
// Box callback (of a face or a set): xmin, ymin, zmin, xmax, ymax, zmax.
// A box whose minimum exceeds its maximum is empty. Answers 0 on success.
using NEARCOL_BoxFn = int (*)(void* object, double box[6]);
// Frees an array that the facet callback made. Answers 0 on success.
using NEARCOL_FreeFn = int (*)(void* memory);

// Answers of ClosestApproach (slot 39).
enum : int {
    NEARCOL_CLOSE = 0,     // within the distance: distance and points written
    NEARCOL_TOUCHING = 1,  // the two pass through each other
    NEARCOL_APART = 2,     // farther apart than the distance
    NEARCOL_FAILED = 3,    // unknown instance, bad distance, or face data that could not be had
};

// Answers of the other operations.
enum : int {
    NEARCOL_OK = 0,
    NEARCOL_BAD_HANDLE = 1,
    NEARCOL_BAD_ARGUMENT = 2,
    NEARCOL_NO_MEMORY = 3,
    NEARCOL_UNSUPPORTED = 4,  // a reserved slot
};

// The one face kind the engine knows: a triangulated face.
constexpr int NEARCOL_FACE_TRIANGULATED = 6;

// Option word (slot 48): 0 keeps each face's triangles from its first use
// until the face or its set is erased; 1 asks for them again at every query.
enum : int { NEARCOL_OPTION_CACHE_FACETS = 0, NEARCOL_OPTION_FETCH_EVERY_QUERY = 1 };

class NEARCOL_Engine {
public:
    /* 0 */ virtual int GetVersion() = 0;
    /* 1 */ virtual int AddSet(void* object, NEARCOL_Handle* set) = 0;
    // Places a set: matrix is a row-major 4 x 4 transformation (p' = R p + t
    // with t in the last column; null = identity); flags must be 0.
    /* 2 */ virtual int AddInstance(int flags, NEARCOL_Handle set, NEARCOL_Handle* instance,
                                    const double matrix[16]) = 0;
    // Erases a set with its faces (instances of it then fail their queries).
    /* 3 */ virtual int EraseSet(NEARCOL_Handle set) = 0;
    /* 4 */ virtual int EraseInstance(NEARCOL_Handle instance) = 0;
    /* 5 */ virtual int AddFace(NEARCOL_Handle set, void* object, int kind, NEARCOL_Handle* face) = 0;
    /* 6 */ virtual int EraseFace(NEARCOL_Handle face) = 0;
    /* 7 */ virtual int Reserved07() = 0;
    /* 8 */ virtual int Reserved08() = 0;
    /* 9 */ virtual int Reserved09() = 0;
    /* 10 */ virtual int Reserved10() = 0;
    /* 11 */ virtual int Reserved11() = 0;
    /* 12 */ virtual int Reserved12() = 0;
    /* 13 */ virtual int Reserved13() = 0;
    /* 14 */ virtual int Reserved14() = 0;
    /* 15 */ virtual int SetSetBoxCallback(NEARCOL_BoxFn fn) = 0;
    /* 16 */ virtual int SetFaceBoxCallback(NEARCOL_BoxFn fn) = 0;
    /* 17 */ virtual int Reserved17() = 0;
    /* 18 */ virtual int Reserved18() = 0;
    /* 19 */ virtual int Reserved19() = 0;
    /* 20 */ virtual int Reserved20() = 0;
    /* 21 */ virtual int Reserved21() = 0;
    /* 22 */ virtual int Reserved22() = 0;
    /* 23 */ virtual int Reserved23() = 0;
    /* 24 */ virtual int Reserved24() = 0;
    /* 25 */ virtual int Reserved25() = 0;
    /* 26 */ virtual int SetFacetCallback(NEARCOL_FacetFn fn) = 0;
    /* 27 */ virtual int Reserved27() = 0;
    /* 28 */ virtual int Reserved28() = 0;
    /* 29 */ virtual int Reserved29() = 0;
    /* 30 */ virtual int Reserved30() = 0;
    /* 31 */ virtual int Reserved31() = 0;
    /* 32 */ virtual int Reserved32() = 0;
    /* 33 */ virtual int Reserved33() = 0;
    /* 34 */ virtual int Reserved34() = 0;
    /* 35 */ virtual int Reserved35() = 0;
    /* 36 */ virtual int Reserved36() = 0;
    /* 37 */ virtual int SetFreeCallback(NEARCOL_FreeFn fn) = 0;
    /* 38 */ virtual int Reserved38() = 0;
    // Nearest approach of two instances within distance: one of the
    // NEARCOL_CLOSE .. NEARCOL_FAILED answers; with NEARCOL_CLOSE the distance
    // and the nearest point of each instance are written. Two instances of
    // one set in one place are a set against itself: triangles that share a
    // vertex are not compared.
    /* 39 */ virtual int ClosestApproach(NEARCOL_Handle instance1, NEARCOL_Handle instance2, double distance,
                                         double* found_distance, double point1[3], double point2[3]) = 0;
    /* 40 */ virtual int Reserved40() = 0;
    /* 41 */ virtual int Reserved41() = 0;
    /* 42 */ virtual int Reserved42() = 0;
    /* 43 */ virtual int Reserved43() = 0;
    /* 44 */ virtual int Reserved44() = 0;
    /* 45 */ virtual int Reserved45() = 0;
    /* 46 */ virtual int Reserved46() = 0;
    /* 47 */ virtual int Reserved47() = 0;
    /* 48 */ virtual int SetOption(int option) = 0;

protected:
    ~NEARCOL_Engine() = default;
};

extern "C" {
// A new engine, or null when it cannot be made.
__attribute__((visibility("default"))) NEARCOL_Engine* nearcolCreateEngine();
// Releases an engine and everything in it; null is ignored.
__attribute__((visibility("default"))) void nearcolDeleteEngine(NEARCOL_Engine* engine);
}
