#pragma once
// The dialog's pictures, drawn in code: the application's icon and one
// badge per simulation product beside its check box.
#include <gtk/gtk.h>

namespace cleaner {

enum class IconId {
    Application = 128,
    Motion = 132,      // beside the motion check box
    Lumisk = 134,      // beside the Lumisk check box
    Simulation = 135,  // beside the simulation check box
    Flow = 136,        // beside the flow check box
};

// A new square picture of `size` pixels (the caller owns the reference).
GdkPixbuf* make_icon(IconId id, int size);

} // namespace cleaner
