// A PNG read through libpng's own API, with error and warning hooks of our own: the reason
// libpng gives for a broken picture reaches the user's message, and nothing it says goes to
// standard error.
#include "core/picture/internal/png.h"

#include <QLoggingCategory>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace embedora {

namespace {

Q_LOGGING_CATEGORY(lcPngRead, "embedora.imageio.png")

// Everything the read touches after setjmp lives here, on the heap, so the jump back leaves
// it as it was.
struct ReadState {
    std::string_view bytes;
    std::size_t at = 0;
    std::string failure;
    std::vector<unsigned char> row;
};

void readBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > state->bytes.size() - state->at)
        png_error(png, "the file ends before the picture does");
    std::memcpy(out, state->bytes.data() + state->at, count);
    state->at += count;
}

[[noreturn]] void failRead(png_structp png, png_const_charp message) {
    static_cast<ReadState*>(png_get_error_ptr(png))->failure = message;
    png_longjmp(png, 1);
}

void warnRead(png_structp, png_const_charp message) {
    qCWarning(lcPngRead, "libpng warning: %s", message);
}

} // namespace

std::optional<std::string>
PngReadFailure(std::string_view png,
               const std::function<bool(std::uint32_t, std::uint32_t, int)>& readRows) {
    // A file of another kind, or none: said before libpng reads a byte.
    if (png_sig_cmp(reinterpret_cast<png_const_bytep>(png.data()), 0,
                    std::min<std::size_t>(png.size(), 8)) != 0)
        return std::string("Not a PNG file");
    const auto state = std::make_unique<ReadState>();
    state->bytes = png;
    png_structp reader =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), failRead, warnRead);
    if (!reader)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(reader);
    struct Destroy {
        png_structp* reader;
        png_infop* info;
        ~Destroy() { png_destroy_read_struct(reader, info, nullptr); }
    } destroy{&reader, &info};
    if (!info)
        throw std::bad_alloc();
    if (setjmp(png_jmpbuf(reader)))
        return state->failure;
    png_set_read_fn(reader, state.get(), readBytes);
    png_read_info(reader, info);
    const png_uint_32 width = png_get_image_width(reader, info);
    const png_uint_32 height = png_get_image_height(reader, info);
    if (!readRows(width, height, png_get_bit_depth(reader, info)))
        return std::nullopt;
    const int passes = png_set_interlace_handling(reader);
    png_read_update_info(reader, info);
    state->row.resize(png_get_rowbytes(reader, info));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(reader, state->row.data(), nullptr);
    // With the info struct, as the toolkit's reader ends: without one libpng passes over a
    // critical chunk it does not know after the image data, which the toolkit's read refuses.
    png_read_end(reader, info);
    return std::nullopt;
}

} // namespace embedora
