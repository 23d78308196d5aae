#pragma once

// The lease one picture holds on a PictureScratch's memory.

#include "core/picture/picture.h"

#include <cstddef>
#include <memory>

struct libdeflate_decompressor;

namespace embedora {

struct ScratchBlock;

// A block of a scratch's memory for one picture, at least the bytes asked for, given back when
// done. Waits while the scratch's budget is taken by other pictures.
class ScratchLease {
public:
    ScratchLease(PictureScratch& scratch, std::size_t bytes);
    ~ScratchLease();
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    [[nodiscard]] unsigned char* data() const;
    [[nodiscard]] libdeflate_decompressor* decompressor() const;

private:
    PictureScratch::Pool& m_pool;
    std::unique_ptr<ScratchBlock> m_block;
};

} // namespace embedora
