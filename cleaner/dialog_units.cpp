#include "cleaner/dialog_units.h"

#include <algorithm>
#include <cmath>

namespace cleaner {

DialogUnits DialogUnits::from_font(GtkWidget* widget) {
    // The average width of the 52 letters, rounded as dialog layouts do,
    // and the line height.
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    const double base_x = std::max(1, (width / 26 + 1) / 2);
    const double base_y = std::max(1, height);
    return DialogUnits(base_x, base_y);
}

void DialogUnits::fit(const std::vector<std::pair<GtkWidget*, DuRect>>& controls) {
    for (const auto& [widget, r] : controls) {
        int min_w = 0, min_h = 0;
        gtk_widget_show_all(widget);  // hidden widgets measure as nothing
        gtk_widget_get_preferred_width(widget, &min_w, nullptr);
        gtk_widget_get_preferred_height(widget, &min_h, nullptr);
        // One pixel spare for the rounding of the box's corners.
        if (r.w > 0) base_x_ = std::max(base_x_, std::ceil((min_w + 1) * 4.0 / r.w * 8.0) / 8.0);
        if (r.h > 0) base_y_ = std::max(base_y_, std::ceil((min_h + 1) * 8.0 / r.h * 8.0) / 8.0);
    }
}

int DialogUnits::x(int du) const { return static_cast<int>(std::lround(du * base_x_ / 4.0)); }
int DialogUnits::y(int du) const { return static_cast<int>(std::lround(du * base_y_ / 8.0)); }

void DialogUnits::place(GtkFixed* fixed, GtkWidget* widget, const DuRect& r) const {
    // The size follows from the box's corners, so that neighbouring boxes
    // that touch in dialog units touch in pixels too.
    gtk_widget_set_size_request(widget, x(r.x + r.w) - x(r.x), y(r.y + r.h) - y(r.y));
    if (gtk_widget_get_parent(widget) == GTK_WIDGET(fixed))
        gtk_fixed_move(fixed, widget, x(r.x), y(r.y));
    else
        gtk_fixed_put(fixed, widget, x(r.x), y(r.y));
}

} // namespace cleaner
