#pragma once
// The host records that a view-factor host hands to Glowfac's DLL_MAIN.
//
// The records belong to the host. Fields keep their order and meaning; on
// this platform addresses are native pointers and the file handle is a POSIX
// file descriptor that the host opened for writing. Reserved fields stand for
// words the library does not use.
#include <cstdint>

#include "platform/console_abi.h"

extern "C" {

// The host's console record (the window-state record of the solver's
// layout); only its first field, the console window handle, is used.
struct GlowfacDisplay {
    ConsoleWindowOps* window;
};

// One surface element, 120 bytes, indexed by element number from 0.
struct GlowfacElement {
    double area;
    double size_sq;      // squared size, compared with squared distances
    double centre[3];
    double normal[3];    // unit normal
    std::int32_t corner_count;  // 4 quadrilateral, 3 triangle, 2 edge
    float corner_x[4];
    float corner_y[4];
    float corner_z[4];
    std::int32_t unused;
};
static_assert(sizeof(GlowfacElement) == 120, "element records are 120 bytes");

struct GlowfacSurfaceTable {
    std::int32_t count;          // number of surfaces
    double* radius;              // bounding radius of each surface
    double* centre_x;
    double* centre_y;
    double* centre_z;
    double* normal_x;            // unit normal of each surface
    double* normal_y;
    double* normal_z;
    void* reserved;
    std::int32_t* id;            // id of each surface
    std::int32_t* first_element; // count + 1 entries: surface s has elements first[s] .. first[s+1]-1
};

struct GlowfacRunCounters {
    std::int32_t reserved0;
    std::int32_t reserved1;
    std::int32_t element_count;  // total number of elements
    std::int32_t last_sequence;  // last sequence number given; raised by the library
    std::int32_t largest_block;  // largest block written, in pairs; raised by the library
    std::int32_t reserved5[4];
    std::int32_t* closing_flag;  // per surface id
};

struct GlowfacModel {
    std::int32_t reserved0;
    std::int32_t surface_step;
    std::int32_t reserved2[6];
    std::int32_t surface_base;
    std::int32_t surface_end;        // exclusive
    std::int32_t reserved10;
    std::int32_t progress_position;  // the library adds 1 per element handled
    std::int32_t progress_range;
    std::int32_t* label;             // label of each element
    int file;                        // descriptor the pair stream is written to
    GlowfacRunCounters* counters;
    GlowfacSurfaceTable* surfaces;
    GlowfacElement* elements;
    float* row_sums;                 // indexed by sequence number - 1; the library adds into it
    std::int32_t* sequence;          // sequence number of each element, 0 = none yet
    std::int32_t* radiation_flag;    // per surface id
};

struct GlowfacWorker {
    std::int32_t k;  // shifts the first surface handled
};

}  // extern "C"
