#pragma once
// Code tables filled at the start of a run: the catalogue numbers of the
// messages the solver's routines show, and the face-load pattern codes of the
// element library with the face-pressure base.
#include <array>
#include <cstdint>

#include "modeldb/master_control.h"

namespace modeldb {

// Catalogue numbers by word (from 0): each routine that shows a message
// takes its number from its word, so the tables are a set of named constants.
struct GuiMsgTable {
    std::array<std::int32_t, 530> words{};
    void reset() { words = {}; }
};
extern GuiMsgTable GUI_MSG_TABLE;

struct GuiMsgTable2 {
    std::array<std::int32_t, 155> words{};
    void reset() { words = {}; }
};
extern GuiMsgTable2 GUI_MSG_TABLE2;

// The face-load record: the face-kind code of each element-library number
// (decimal digit i, from the units digit, gives the kind of face i) and the
// offset of the pressure set in the face-pressure records. Word k (from 0)
// holds the code of library k + 1; word 99 holds the offset. The face work of
// the surface-load routines joins this record with them.
struct FaceLoadWork {
    std::array<std::int32_t, 100> words{};
    std::int32_t face_code(std::int32_t library) const {
        return library >= 1 && library <= 99 ? words[static_cast<std::size_t>(library) - 1] : 0;
    }
    std::int32_t pressure_base() const { return words[99]; }
    // The face work of the face-load routines, prepared for one face at a
    // time: the element's node coordinates (x, y, z per element node), the
    // face's node list (element-local node numbers, 0 for an absent midside
    // node), the pressure times its curve factor, the direction code (0
    // normal to the face; 1, 2, 3 along a fixed axis), the coordinate system
    // of that axis (0 global), the face nodes' coordinates and the face-load
    // vector (x, y, z per face node).
    std::array<double, 60> coords{};
    std::array<std::int32_t, 8> face_nodes{};
    double pressure = 0;
    std::int32_t direction = 0;
    std::int32_t csys = 0;
    std::array<double, 24> face_coords{};
    std::array<double, 24> face_load{};
    std::array<double, 12> beam_axes{};  // a beam's local axes for its span loads
    void reset() { *this = FaceLoadWork{}; }
};
extern FaceLoadWork FACE_LOAD_WORK;

// Fills both message-number tables (once, by the main program).
void INIT_MSG_IDS();

// Fills the face-kind codes and the face-pressure base w + (w div 100)(f - 101)
// from the two start-up words w = (3/11) and f = (3/31) of ANALYSIS_CONTROL; a
// zero f becomes 1, in ANALYSIS_CONTROL too. Other words keep their values.
void INIT_DOF_CODES(AnalysisControl& control = ANALYSIS_CONTROL);

} // namespace modeldb
