#pragma once
// Dialog units: the dialog layouts are given in units of a quarter of the
// font's average character width (x) and an eighth of its height (y), so
// that a layout grows with the font. The base units come from the window's
// font and are raised where a control's text would not fit its box.
#include <gtk/gtk.h>

#include <vector>

namespace cleaner {

// A rectangle in dialog units.
struct DuRect {
    int x = 0, y = 0, w = 0, h = 0;
};

class DialogUnits {
public:
    DialogUnits() = default;
    DialogUnits(double base_x, double base_y) : base_x_(base_x), base_y_(base_y) {}

    // The base units of the font `widget` draws with.
    static DialogUnits from_font(GtkWidget* widget);

    // Raises the base units so that each widget's minimum size fits its box.
    // The widgets are measured in their window (so that the theme applies)
    // and before any size request is set on them.
    void fit(const std::vector<std::pair<GtkWidget*, DuRect>>& controls);

    int x(int du) const;  // horizontal dialog units to pixels
    int y(int du) const;  // vertical dialog units to pixels
    double base_x() const { return base_x_; }
    double base_y() const { return base_y_; }

    // Puts `widget` into `fixed` (or moves it there) at the box `r`, sized to it.
    void place(GtkFixed* fixed, GtkWidget* widget, const DuRect& r) const;

private:
    double base_x_ = 6.0;  // pixels per 4 horizontal units
    double base_y_ = 13.0; // pixels per 8 vertical units
};

} // namespace cleaner
