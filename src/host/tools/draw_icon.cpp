// Build tool: paints the launcher's icon, a golden hexagonal bolt on a dark metal square, at any size.
// Usage: kestrun-draw-icon png <size> <output.png>   (the packaging icons under icons/)
//        kestrun-draw-icon rgba <size> <output.inc>  (the window icon: straight RGBA bytes, rows from the top)
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include <cairo.h>
#include <fmt/format.h>

namespace {

void rounded_square(cairo_t* cr, double inset, double size, double radius)
{
    // Traces the square from inset to size minus inset, going clockwise from the top edge's right
    // end. At size 256 the inset is 7.68 and the corner radius 46.08; the new sub-path keeps it
    // from joining any earlier point.
    double far = size - inset;
    cairo_new_sub_path(cr);
    cairo_arc(cr, far - radius, inset + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, far - radius, far - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inset + radius, far - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inset + radius, inset + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void hexagon(cairo_t* cr, double cx, double cy, double radius)
{
    for (int corner = 0; corner < 6; ++corner) {
        // Corners lie at 30°, 90° and on in steps of 60°. With cairo's y axis pointing down, two
        // of them sit straight below and above the centre. The first line_to, with no current
        // point, starts the path.
        double angle = M_PI / 6 + corner * M_PI / 3;
        cairo_line_to(cr, cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    cairo_close_path(cr);
}

void paint_plate(cairo_t* cr, double s)
{
    rounded_square(cr, s * 0.03, s, s * 0.18);
    auto* metal = cairo_pattern_create_linear(0, 0, s, s);
    cairo_pattern_add_color_stop_rgb(metal, 0, 0.27, 0.31, 0.38);
    cairo_pattern_add_color_stop_rgb(metal, 0.55, 0.13, 0.16, 0.22);
    cairo_pattern_add_color_stop_rgb(metal, 1, 0.06, 0.08, 0.12);
    cairo_set_source(cr, metal);
    // The path is kept so the rim follows the same outline, at least one pixel wide: at size 16,
    // 0.03 of the size would be only 0.48.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(metal);
    cairo_set_source_rgba(cr, 0.55, 0.6, 0.68, 0.6);
    cairo_set_line_width(cr, std::max(1.0, s * 0.03));
    cairo_stroke(cr);
}

void paint_bolt(cairo_t* cr, double s)
{
    double c = s / 2;
    hexagon(cr, c, c, s * 0.36);
    // The gradient spans 0.14 to 0.86 of the size, exactly the hexagon's top and bottom corners
    // (0.5 ∓ 0.36).
    auto* gold = cairo_pattern_create_linear(0, s * 0.14, 0, s * 0.86);
    cairo_pattern_add_color_stop_rgb(gold, 0, 1.0, 0.86, 0.42);
    cairo_pattern_add_color_stop_rgb(gold, 0.5, 0.91, 0.66, 0.16);
    cairo_pattern_add_color_stop_rgb(gold, 1, 0.6, 0.4, 0.07);
    cairo_set_source(cr, gold);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gold);
    cairo_set_source_rgb(cr, 0.36, 0.23, 0.04);
    cairo_set_line_width(cr, std::max(1.0, s * 0.025));
    cairo_stroke(cr);

    // The bolt's end face: a darker disc with a light rim on its upper edge.
    cairo_arc(cr, c, c, s * 0.15, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.55, 0.36, 0.07);
    cairo_fill(cr);
    cairo_arc(cr, c, c, s * 0.15, M_PI * 1.1, M_PI * 1.9);
    cairo_set_source_rgba(cr, 1.0, 0.93, 0.7, 0.9);
    cairo_set_line_width(cr, std::max(1.0, s * 0.03));
    cairo_stroke(cr);
}

cairo_surface_t* draw(int size)
{
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    auto* cr = cairo_create(surface);
    paint_plate(cr, size);
    paint_bolt(cr, size);
    cairo_destroy(cr);
    // Flushed so the pixels are complete before rgba_initializer reads the surface's memory
    // directly.
    cairo_surface_flush(surface);
    return surface;
}

// Cairo keeps premultiplied native-endian ARGB words; the window icon wants straight RGBA bytes.
std::string rgba_initializer(cairo_surface_t* surface)
{
    int size = cairo_image_surface_get_width(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::string out;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Read as a native 32-bit word, so the shifts find alpha in the top byte and red,
            // green and blue below it whatever the byte order.
            auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            unsigned alpha = pixel >> 24;
            auto straight = [&](unsigned shift) {
                unsigned value = (pixel >> shift) & 0xff;
                // Undoes premultiplication with rounding: 64 under alpha 128 gives (64·255 + 64) /
                // 128 = 128, and a fully transparent pixel gives 0.
                return alpha ? std::min(255u, (value * 255 + alpha / 2) / alpha) : 0u;
            };
            out += fmt::format("{},{},{},{},", straight(16), straight(8), straight(0), alpha);
        }
        out += '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string mode = argc == 4 ? argv[1] : "";
    // atoi yields 0 for a size that is not a number, which the range check rejects; usage errors
    // exit with 2, a failed write with 1.
    int size = argc == 4 ? std::atoi(argv[2]) : 0;
    if ((mode != "png" && mode != "rgba") || size < 16 || size > 2048) {
        std::fputs("usage: kestrun-draw-icon png|rgba <size> <output>\n", stderr);
        return 2;
    }
    auto* surface = draw(size);
    // The stream's state after writing is the result, so a file that cannot be opened also fails.
    bool ok = mode == "png" ? cairo_surface_write_to_png(surface, argv[3]) == CAIRO_STATUS_SUCCESS
                            : static_cast<bool>(std::ofstream(argv[3]) << rgba_initializer(surface));
    cairo_surface_destroy(surface);
    if (!ok)
        std::fprintf(stderr, "kestrun-draw-icon: cannot write %s\n", argv[3]);
    return ok ? 0 : 1;
}
