/*
 * Measures text by really compressing it: each piece runs through a gzip and a Brotli encoder, and
 * only the lengths of their output are summed while the output itself is dropped. Both encoders
 * keep their state between pieces, so the totals are those of one continuous text. They hold data
 * back as they go, so the compressed totals are complete only after finish().
 */
#include "core/sheet/transfer_size.h"

#include <brotli/encode.h>
#define ZLIB_CONST // the input stays untouched
#include <zlib.h>

#include <array>
#include <new>

namespace embedora {

struct TransferSize::Streams {
    z_stream gzip{};
    BrotliEncoderState* brotli = nullptr;
    std::array<unsigned char, 65536> out{};

    Streams() {
        // windowBits 15 + 16: the gzip wrapper, with gzip's own memory level.
        if (deflateInit2(&gzip, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        brotli = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
        if (!brotli) {
            // The destructor doesn't run when a constructor throws, so the gzip state has to be
            // released here.
            deflateEnd(&gzip);
            throw std::bad_alloc();
        }
        BrotliEncoderSetParameter(brotli, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY);
        BrotliEncoderSetParameter(brotli, BROTLI_PARAM_MODE, BROTLI_MODE_TEXT);
    }
    ~Streams() {
        deflateEnd(&gzip);
        BrotliEncoderDestroyInstance(brotli);
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;
};

TransferSize::TransferSize() : m_streams(std::make_unique<Streams>()) {}

TransferSize::~TransferSize() = default;

void TransferSize::add(std::string_view text) {
    m_plain += text.size();
    pump(text, false);
}

void TransferSize::finish() {
    pump({}, true);
}

void TransferSize::pump(std::string_view text, bool last) {
    Streams& s = *m_streams;
    s.gzip.next_in = reinterpret_cast<const Bytef*>(text.data());
    s.gzip.avail_in = static_cast<uInt>(text.size());
    for (;;) {
        s.gzip.next_out = s.out.data();
        s.gzip.avail_out = static_cast<uInt>(s.out.size());
        const int status = deflate(&s.gzip, last ? Z_FINISH : Z_NO_FLUSH);
        m_gzip += s.out.size() - s.gzip.avail_out;
        // Room left in the buffer shows deflate has nothing more to give for now; a full one calls
        // for another round even with the input used up. The last call goes on until Z_STREAM_END.
        if (status == Z_STREAM_END || (!last && s.gzip.avail_in == 0 && s.gzip.avail_out != 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw std::bad_alloc();
    }

    std::size_t available = text.size();
    const auto* next = reinterpret_cast<const std::uint8_t*>(text.data());
    const BrotliEncoderOperation operation =
        last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    for (;;) {
        // With no room offered, Brotli keeps its output inside and the loop below takes it from
        // there, uncopied.
        std::size_t room = 0;
        std::uint8_t* out = nullptr;
        if (!BrotliEncoderCompressStream(s.brotli, operation, &available, &next, &room, &out,
                                         nullptr))
            throw std::bad_alloc();
        std::size_t size = 0;
        while (BrotliEncoderHasMoreOutput(s.brotli)) {
            BrotliEncoderTakeOutput(s.brotli, &size);
            m_brotli += size;
            size = 0;
        }
        if (last ? BrotliEncoderIsFinished(s.brotli) : available == 0)
            break;
    }
}

} // namespace embedora
