#pragma once
// Pictures an attacker would make: animations whose frames cost far more to decode than their
// bytes suggest, headers that lie, SVG documents that name other files. Made here from the
// reference encoders' output and a few bytes of container written by hand.

#include "format_samples.h"
#include "png_chunk.h"

#include <QByteArray>

#include <avif/avif.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace embedora::test {

inline void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

inline void putBe32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

inline std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
}

inline void setBe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
}

inline std::string riffChunk(std::string_view tag, const std::string& body) {
    std::string chunk(tag);
    putLe(chunk, std::uint32_t(body.size()), 4);
    chunk += body;
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

// An animated WebP of frames copies of one frame (a still WebP's own chunk) at the top left of a
// canvas of the given size.
inline std::string webpAnimation(int canvasWidth, int canvasHeight, int frames,
                                 const std::string& still, int frameWidth, int frameHeight) {
    const std::string frameData = still.substr(12); // the VP8 or VP8L chunk, RIFF header off
    std::string vp8x;
    vp8x += char(0x12); // animation, alpha
    putLe(vp8x, 0, 3);
    putLe(vp8x, std::uint32_t(canvasWidth - 1), 3);
    putLe(vp8x, std::uint32_t(canvasHeight - 1), 3);
    std::string anim;
    putLe(anim, 0, 4); // background
    putLe(anim, 0, 2); // loop for ever
    std::string frame;
    putLe(frame, 0, 3);
    putLe(frame, 0, 3);
    putLe(frame, std::uint32_t(frameWidth - 1), 3);
    putLe(frame, std::uint32_t(frameHeight - 1), 3);
    putLe(frame, 40, 3); // duration
    frame += char(0);
    frame += frameData;
    std::string body = "WEBP" + riffChunk("VP8X", vp8x) + riffChunk("ANIM", anim);
    const std::string anmf = riffChunk("ANMF", frame);
    body.reserve(body.size() + anmf.size() * std::size_t(frames));
    for (int i = 0; i < frames; ++i)
        body += anmf;
    std::string file = "RIFF";
    putLe(file, std::uint32_t(body.size()), 4);
    return file + body;
}

// A flat grey PNG of any size whose data is a few kilobytes of zlib stream.
inline QByteArray flatPng(int width, int height) {
    const QByteArray raw(qsizetype(height) * (width + 1), '\0');
    QByteArray zlib = qCompress(raw, 9).mid(4); // qCompress puts the length first
    const std::string ihdr = PngBe32(std::uint32_t(width)) + PngBe32(std::uint32_t(height)) +
                             std::string("\x08\x00\x00\x00\x00", 5);
    return QByteArray::fromStdString(std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
                                     PngChunk("IDAT", zlib.toStdString()) + PngChunk("IEND", ""));
}

// ISO base media boxes: the children of a container rebuilt, each through edit.
struct Box {
    std::string type;
    std::string body; // after the size and type
};

inline std::vector<Box> boxes(std::string_view bytes) {
    std::vector<Box> result;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const std::size_t size = be32(bytes, at);
        if (size < 8 || at + size > bytes.size())
            throw std::runtime_error("unexpected box layout in a test picture");
        result.push_back(
            {std::string(bytes.substr(at + 4, 4)), std::string(bytes.substr(at + 8, size - 8))});
        at += size;
    }
    return result;
}

inline std::string joined(const std::vector<Box>& list) {
    std::string out;
    for (const Box& box : list) {
        putBe32(out, std::uint32_t(box.body.size() + 8));
        out += box.type + box.body;
    }
    return out;
}

// Every box under a container rebuilt with edit (meta's children follow its 4 bytes of version).
inline std::string rebuilt(std::string_view bytes, const std::function<void(Box&)>& edit) {
    std::vector<Box> list = boxes(bytes);
    for (Box& box : list) {
        if (box.type == "moov" || box.type == "trak" || box.type == "mdia" || box.type == "minf" ||
            box.type == "stbl")
            box.body = rebuilt(box.body, edit);
        else if (box.type == "meta")
            box.body = box.body.substr(0, 4) + rebuilt(std::string_view(box.body).substr(4), edit);
        edit(box);
    }
    return joined(list);
}

// Adds shift to every item location past from (iloc, version 0 or 1, no index).
inline void shiftItemLocations(std::string& iloc, std::uint32_t from, std::uint32_t shift) {
    const int version = std::uint8_t(iloc[0]);
    const int offsetSize = std::uint8_t(iloc[4]) >> 4;
    const int lengthSize = std::uint8_t(iloc[4]) & 15;
    const int baseSize = std::uint8_t(iloc[5]) >> 4;
    if (version > 1 || (offsetSize != 4 && offsetSize != 0) || (baseSize != 4 && baseSize != 0))
        throw std::runtime_error("unexpected item locations in a test picture");
    std::size_t at = 6;
    const auto read16 = [&] {
        const std::size_t value =
            std::size_t(std::uint8_t(iloc[at])) << 8 | std::uint8_t(iloc[at + 1]);
        at += 2;
        return value;
    };
    const auto shift32 = [&](std::size_t where) {
        if (be32(iloc, where) >= from)
            setBe32(iloc, where, be32(iloc, where) + shift);
    };
    const std::size_t items = read16();
    for (std::size_t i = 0; i < items; ++i) {
        at += 2 + (version == 1 ? 2 : 0) + 2; // item, construction method, data reference
        if (baseSize == 4)
            shift32(at);
        at += std::size_t(baseSize);
        const std::size_t extents = read16();
        for (std::size_t e = 0; e < extents; ++e) {
            if (offsetSize == 4 && baseSize == 0)
                shift32(at);
            at += std::size_t(offsetSize + lengthSize);
        }
    }
}

// An AVIF sequence whose sample table lists its one key frame (side x side) entries times, four
// bytes an entry: each entry is a whole frame to decode.
inline std::string avifFrameBomb(int side, std::uint32_t entries) {
    avifImage* image = avifImageCreate(uint32_t(side), uint32_t(side), 8, AVIF_PIXEL_FORMAT_YUV420);
    avifImageAllocatePlanes(image, AVIF_PLANES_YUV);
    for (int plane = 0; plane < 3; ++plane) {
        const std::uint32_t rows = plane == 0 ? image->height : (image->height + 1) / 2;
        for (std::uint32_t y = 0; y < rows; ++y)
            std::memset(image->yuvPlanes[plane] + std::size_t(y) * image->yuvRowBytes[plane],
                        100 + plane * 20, image->yuvRowBytes[plane]);
    }
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    encoder->timescale = 25;
    avifRWData output = AVIF_DATA_EMPTY;
    const bool done = avifEncoderAddImage(encoder, image, 1, AVIF_ADD_IMAGE_FLAG_FORCE_KEYFRAME) ==
                          AVIF_RESULT_OK &&
                      avifEncoderAddImage(encoder, image, 1, AVIF_ADD_IMAGE_FLAG_FORCE_KEYFRAME) ==
                          AVIF_RESULT_OK &&
                      avifEncoderFinish(encoder, &output) == AVIF_RESULT_OK;
    const std::string file =
        done ? std::string(reinterpret_cast<const char*>(output.data), output.size) : std::string();
    avifRWDataFree(&output);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    if (!done)
        throw std::runtime_error("cannot encode an AVIF test sequence");

    // The first sample: where it is and how long.
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    (void)rebuilt(file, [&](Box& box) {
        if (box.type == "stco")
            offset = be32(box.body, 8);
        else if (box.type == "stsz")
            size = be32(box.body, 4) ? be32(box.body, 4) : be32(box.body, 12);
    });
    std::size_t moovAt = 0;
    for (const Box& box : boxes(file)) {
        if (box.type == "moov")
            break;
        moovAt += box.body.size() + 8;
    }
    const auto table = [&](std::uint32_t shift) {
        return rebuilt(file, [&](Box& box) {
            std::string body = box.body.substr(0, 4); // version and flags
            if (box.type == "stco") {
                putBe32(body, entries);
                for (std::uint32_t i = 0; i < entries; ++i)
                    putBe32(body, offset + (offset > moovAt ? shift : 0));
            } else if (box.type == "stsc") {
                putBe32(body, 1);
                putBe32(body, 1); // from the first chunk on,
                putBe32(body, 1); // one sample a chunk,
                putBe32(body, 1); // of the first description
            } else if (box.type == "stsz") {
                putBe32(body, size);
                putBe32(body, entries);
            } else if (box.type == "stts") {
                putBe32(body, 1);
                putBe32(body, entries);
                putBe32(body, 1);
            } else if (box.type == "stss") {
                box.type = "free"; // every sample a key frame
                return;
            } else if (box.type == "iloc") {
                body = box.body;
                shiftItemLocations(body, std::uint32_t(moovAt), shift);
            } else {
                return;
            }
            box.body = body;
        });
    };
    const std::uint32_t shift = std::uint32_t(table(0).size() - file.size());
    return table(shift);
}

// A still AVIF whose size boxes claim width x height, whatever its frame is.
inline std::string avifLyingSize(int side, std::uint32_t width, std::uint32_t height) {
    std::string file = avifPicture(side, side);
    for (std::size_t at = file.find("ispe"); at != std::string::npos;
         at = file.find("ispe", at + 4)) {
        setBe32(file, at + 8, width);
        setBe32(file, at + 12, height);
    }
    return file;
}

} // namespace embedora::test
