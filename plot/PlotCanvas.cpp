#include "plot/PlotCanvas.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Where libpng writes, and the errno of a write that failed.
struct PngOutput {
    std::FILE* file;
    int error;
};

// libpng would print errors itself, a second message beside the program's own: they only
// jump back into encodePng instead.
[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

void writeChecked(png_structp png, png_bytep data, size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->error = errno;
        png_error(png, "write failed");
    }
}

void flushChecked(png_structp png) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fflush(output->file) != 0) {
        output->error = errno;
        png_error(png, "write failed");
    }
}

}  // namespace

PlotCanvas::PlotCanvas(int width, int height)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr(cairo_create(surface)) {
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        throw std::runtime_error("cannot create a drawing surface of that size");
    }
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

PlotCanvas::~PlotCanvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void PlotCanvas::text(double x, double y, const std::string& label, Align align, double size,
                      bool vertical) {
    cairo_save(cr);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    double shift = 0.0;
    if (align == Align::Centre) {
        shift = extents.x_advance / 2.0;
    } else if (align == Align::Right) {
        shift = extents.x_advance;
    }
    cairo_translate(cr, x, y);
    if (vertical) {
        cairo_rotate(cr, -1.5707963267948966);
    }
    cairo_move_to(cr, -shift, 0.0);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_show_text(cr, label.c_str());
    cairo_restore(cr);
}

void PlotCanvas::writePng(FileStream& file) const {
    cairo_surface_flush(surface);
    const int w = width();
    const int h = height();
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    // Cairo keeps each pixel as a native-endian 32-bit word 0x00RRGGBB.
    std::vector<png_byte> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(pixels + y * stride);
        png_bytep out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        rows[static_cast<std::size_t>(y)] = out;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<png_byte>(line[x] >> 16);
            out[3 * x + 1] = static_cast<png_byte>(line[x] >> 8);
            out[3 * x + 2] = static_cast<png_byte>(line[x]);
        }
    }
    if (int error = encodePng(file.get(), rows.data(), w, h); error != 0) {
        throw std::runtime_error("cannot write " + file.path() + ": " + std::strerror(error));
    }
}

void PlotCanvas::writePng(const std::string& path) const {
    FileStream file = openPng(path);
    writePng(file);
    file.close();
}

FileStream PlotCanvas::openPng(const std::string& path) {
    return FileStream::openBinaryForWriting(path, "a PNG picture");
}

int PlotCanvas::encodePng(std::FILE* file, png_bytep* rows, int w, int h) {
    // Written by the callbacks after setjmp, so it lives outside this frame (a local of this
    // function would be indeterminate once libpng jumps back) and is handed to libpng before
    // setjmp, so that the compiler cannot assume it unchanged there.
    auto output = std::make_unique<PngOutput>(PngOutput{file, 0});
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ENOMEM;
    }
    png_set_write_fn(png, output.get(), writeChecked, flushChecked);
    // libpng reports every error by jumping back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return output->error != 0 ? output->error : EIO;
    }
    // Unfiltered rows deflate best here: the waterfalls are made of repeated cells of a few
    // colours, which the predicting filters turn into noise.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}
