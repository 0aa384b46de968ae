#pragma once
// The pre-analysis library's interface, as the solver calls it: one export,
//
//     void DLL_MAIN(void* window_state, QuorinArgs* args, const int32_t* one);
//
// called once per run after the model is read. args->summary describes the
// model; the library may read the console's window-state record and the
// model arrays the summary points at.
//
// Node arrays: the library may replace any of the four node arrays by storing
// a new address in node_arrays[k]. A replacement must be a malloc() block of
// the same length and element type as the array it replaces (node_count
// entries: one byte per node for the flags, one double per node for x, y, z);
// the solver takes it over (copies its values and frees the block).
#include <stdint.h>

extern "C" {

// The model summary: 120 four-byte words in the library's layout; word numbers
// are given beside the fields, addresses are native pointers. Words not
// listed are 0.
struct QuorinModelSummary {
    int32_t node_count;          // 0  number of nodes (defined in .NOD)
    int32_t highest_node;        // 1  highest node number (generated nodes included)
    void* node_arrays[4];        // 2-5  node flags (uint8), x, y, z (double), 1-based node n at [n - 1]
    int32_t node_results[3];     // 6-8  DOFs per node, generated nodes, bonded-offset nodes
    int32_t defined_nodes;       // 9  defined nodes of .NOD
    int32_t highest_node_label;  // 10 highest node label of .NOD
    int32_t words_11_19[9];
    int32_t group_count;         // 20 number of element groups
    int32_t highest_group;       // 21 highest group number
    void* group_table;           // 22 nine int32 words per group
    int32_t most_nodes;          // 23 most nodes of an element over the groups' libraries
    int32_t node_dofs;           // 24 the group reader's per-node count (fewest DOFs per node)
    int32_t second_dofs;         // 25 a second group-reader count (most DOFs per node)
    int32_t word_26;
    void* group_libraries;       // 27 per-group element-library numbers (int32)
    int32_t words_28_59[32];
    int32_t element_count;       // 60 number of elements
    int32_t highest_element;     // 61 highest element number
    void* element_libraries;     // 62 per-group element-library numbers (the same array as word 27)
    void* connectivity_index;    // 63 int32, highest element + 1 entries, 1-based positions
    void* connectivity_list;     // 64 int32 node numbers
    void* type_codes;            // 65 per element, uint8
    void* material_sets;         // 66 per element, int16
    void* rc_sets;               // 67 per element, int16
    void* element_csys;          // 68 per element, int16
    void* element_groups;        // 69 per element, int32
    int32_t word_70;             // 70 0
    int32_t element_counts[2];   // 71, 72 fewest nodes of an element read, connectors
    void* element_extra;         // 73 per element set-run numbers (int16)
    int32_t words_74_99[26];
    int32_t restraint_results[4];   // 100-103 restrained nodes, highest restrained node, DOFs per node, nodal systems
    int32_t one;                    // 104 1
    int32_t words_105_109[5];
    int32_t restraint_results2[2];  // 110, 111 prescribed values held, code words held
    int32_t words_112_119[8];
};

// The argument block: two words, 1 and the summary.
struct QuorinArgs {
    int32_t one;
    QuorinModelSummary* summary;
};

typedef void (*QuorinMainFn)(void* window_state, QuorinArgs* args, const int32_t* one);

}  // extern "C"
