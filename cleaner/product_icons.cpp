/*
 * Draws each icon with cairo into an off-screen image and hands it back as a pixbuf. make_icon
 * takes the colour and letter from badge_for, lays down the outlined tile with rounded_square,
 * then adds line art for the application or a centred letter for a product.
 */
#include "cleaner/product_icons.h"

#include <cmath>

namespace cleaner {

namespace {

struct Badge {
    double r, g, b;      // fill colour
    const char* letter;  // white letter on it
};

Badge badge_for(IconId id) {
    switch (id) {
    case IconId::Simulation: return {0.13, 0.36, 0.72, "S"};
    case IconId::Lumisk: return {0.90, 0.55, 0.10, "L"};
    case IconId::Motion: return {0.20, 0.60, 0.25, "M"};
    case IconId::Flow: return {0.05, 0.62, 0.72, "F"};
    case IconId::Application: break;
    }
    return {0.35, 0.38, 0.42, "V"};
}

// cairo_arc joins each corner to the one before it with a straight line, which gives the sides.
void rounded_square(cairo_t* cr, double x, double y, double side, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

} // namespace

GdkPixbuf* make_icon(IconId id, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const Badge badge = badge_for(id);
    const double s = size;

    // The inset of 1 keeps the outline inside the image: it is drawn half to each side of the
    // path, so at the left edge it covers 0.5 to 1.5.
    rounded_square(cr, 1, 1, s - 2, s / 6);
    cairo_set_source_rgb(cr, badge.r, badge.g, badge.b);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    if (id == IconId::Application) {
        // A part outline with a sweep across it: data being cleared away.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, s / 14);
        cairo_rectangle(cr, s * 0.22, s * 0.22, s * 0.42, s * 0.42);
        cairo_stroke(cr);
        cairo_move_to(cr, s * 0.30, s * 0.84);
        cairo_line_to(cr, s * 0.84, s * 0.30);
        cairo_stroke(cr);
    } else {
        cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, s * 0.62);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, badge.letter, &ext);
        // The bearings lead from the text origin to the ink, so it is the ink that is centred:
        // width 20 and x_bearing 2 at size 48 give x = 12 and ink from 14 to 34.
        cairo_move_to(cr, (s - ext.width) / 2 - ext.x_bearing, (s - ext.height) / 2 - ext.y_bearing);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_show_text(cr, badge.letter);
    }
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

} // namespace cleaner
