// Writes the seed corpus of fuzz_jpeg_check: small JPEGs of every kind the structure check must
// judge like the decoder, made with the JPEG library itself. Built only on request:
//   cmake --build build-fuzz --target make_jpeg_seeds
//   build-fuzz/tests/fuzz/make_jpeg_seeds tests/fuzz/corpus/fuzz_jpeg_check
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// One seed picture: its name becomes the file name, the rest steers encode().
struct Kind {
    const char* name;
    int components; // 1 grey, 3 colour, 4 CMYK
    bool progressive;
    bool arithmetic;
    int restartRows; // restart interval in MCU rows, 0 for none
    int width;
    int height;
    // Used only for three components; grey and CMYK keep the library's default sampling.
    int chromaH; // luma sampling factors (chroma stays 1x1)
    int chromaV;
};

std::vector<unsigned char> encode(const Kind& kind) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard error handler ends the process on a fatal error, which is why the library calls
    // below have no checks.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself. Pointer and size are
    // final only after jpeg_finish_compress, and the caller must free the buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(kind.width);
    info.image_height = JDIMENSION(kind.height);
    info.input_components = kind.components;
    info.in_color_space =
        kind.components == 1 ? JCS_GRAYSCALE : (kind.components == 3 ? JCS_RGB : JCS_CMYK);
    // Needs in_color_space set before it, and resets the other parameters, so quality, sampling,
    // progression, arithmetic coding and restarts must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    if (kind.components == 3) {
        info.comp_info[0].h_samp_factor = kind.chromaH;
        info.comp_info[0].v_samp_factor = kind.chromaV;
    }
    if (kind.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = kind.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = kind.restartRows;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(kind.width * kind.components));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < kind.width; ++x)
            for (int c = 0; c < kind.components; ++c)
                row[std::size_t(x * kind.components + c)] =
                    static_cast<unsigned char>((x * (c + 3) + y * 5 + ((x ^ y) & 12) * 7) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied out before the free: destroying the compressor does not release this buffer.
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

void write(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // fclose counts too, since buffered bytes may fail to reach the disk only then. The folder
    // must exist already, as fopen creates none.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jpeg_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Sizes that don't fill whole blocks are wanted: 17 by 9 needs 3 by 2 blocks of 8.
    // "grey-restarts" has 80 / 8 = 10 MCU rows, so 9 restart markers, enough for their numbering
    // modulo 8 to wrap.
    const Kind kinds[] = {
        {"baseline-420", 3, false, false, 0, 40, 24, 2, 2},
        {"baseline-444", 3, false, false, 0, 17, 9, 1, 1},
        {"baseline-422-restarts", 3, false, false, 1, 48, 40, 2, 1},
        {"grey", 1, false, false, 0, 23, 15, 1, 1},
        {"grey-restarts", 1, false, false, 1, 32, 80, 1, 1},
        {"progressive-420", 3, true, false, 0, 40, 32, 2, 2},
        {"progressive-grey", 1, true, false, 0, 24, 16, 1, 1},
        {"progressive-restarts", 3, true, false, 1, 32, 32, 2, 2},
        {"cmyk", 4, false, false, 0, 16, 16, 1, 1},
        {"cmyk-progressive", 4, true, false, 0, 16, 8, 1, 1},
        {"arithmetic", 3, false, true, 0, 24, 16, 2, 2},
        {"arithmetic-progressive", 3, true, true, 0, 24, 16, 2, 2},
    };
    for (const Kind& kind : kinds) {
        const std::vector<unsigned char> bytes = encode(kind);
        write(folder + "/" + kind.name + ".jpg", bytes);
        // The same picture declaring 12-bit samples, which this decoder does not read.
        if (kind.components == 3 && !kind.progressive && !kind.arithmetic &&
            kind.restartRows == 0) {
            std::vector<unsigned char> twelve = bytes;
            // Starts behind the two bytes of the SOI marker and goes from segment to segment up to
            // the frame header.
            for (std::size_t at = 2; at + 4 < twelve.size();) {
                const int marker = twelve[at + 1];
                if (marker == 0xC0 || marker == 0xC1) {
                    // C0 is baseline, which allows 8-bit samples only; C1, extended sequential,
                    // allows 12. The sample precision follows the two length bytes, at offset 4.
                    twelve[at + 1] = 0xC1;
                    twelve[at + 4] = 12;
                    break;
                }
                // The big-endian length counts its own two bytes but not the marker's two: a
                // length of 16 at offset 2 leads to 2 + 2 + 16 = 20.
                at += 2 + std::size_t((twelve[at + 2] << 8) | twelve[at + 3]);
            }
            write(folder + "/" + kind.name + "-12bit.jpg", twelve);
        }
    }
    return 0;
}
