#pragma once
// The CDM part of the D-Cubed geometry kit (libdcucdm39.so): collision
// detection on the model of a D3E_BASE, here the closest approach of two
// sets of faces within a distance.
#include "suite/dcubed/d3e.h"

// Collision record (1 word).
struct D3E_CD_frustum {
    D3E_frustum_word word[1];
};
constexpr int D3E_CD_PAIR_FILTER = 0;  // D3E_CD_filter_fn
// Asked before each pair of faces is compared: set accept to 1 to compare
// them, 0 to pass them over; answers 0 on success (anything else passes the
// pair over too).
using D3E_CD_filter_fn = int (*)(void* application, void* face1, void* face2, int* accept);

// Outcomes of compute_closest_approach.
enum : int {
    D3E_CLAP_NONE = 0,    // no answer (the result names the failure)
    D3E_CLAP_CLEAR = 1,   // within the distance: result D3E_OK, distance and points ready
    D3E_CLAP_BEYOND = 2,  // farther apart than the distance: result D3E_QUALIFIED
    D3E_CLAP_CLASH = 3,   // the sets pass through each other: result D3E_QUALIFIED
};

// One side of the closest approach: the face the point lies on (its
// application object and handle) and the point.
struct D3E_CLAP_DATA {
    void* face = nullptr;
    double point[3] = {0, 0, 0};
    D3E_handle face_node = 0;
};

class D3E_API D3E_CD {
public:
    explicit D3E_CD(D3E_BASE& base);
    ~D3E_CD();
    D3E_CD(const D3E_CD&) = delete;
    D3E_CD& operator=(const D3E_CD&) = delete;

    int enquire_frustum_functions(D3E_CD_frustum* record);
    int register_frustum_functions(const D3E_CD_frustum* record);

    // Closest approach of two sets in place, looked for within distance.
    // pair_status 1: two sets (or a set and itself, every triangle pair
    // compared); pair_status 0: a set against itself (set1 = set2), triangles
    // of one face that share a vertex not compared. outcome is always
    // written; the result is a kit result.
    int compute_closest_approach(D3E_handle set1, D3E_handle set2, double distance, int pair_status, int* outcome);
    // The distance and points of the latest query whose outcome was
    // D3E_CLAP_CLEAR; D3E_NO_DATA otherwise.
    int get_clap_distance(double* distance);
    int get_clap_data(D3E_CLAP_DATA* first, D3E_CLAP_DATA* second);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
