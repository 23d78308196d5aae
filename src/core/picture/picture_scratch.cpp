// The scratch pool: memory for checking pictures, reused from one picture to the next.
#include "core/picture/internal/picture_scratch.h"

#include "core/picture/internal/page_buffer.h"

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace embedora {

// Pages once written stay backed, so a block is counted at the most it ever had to hold.
struct ScratchBlock {
    ScratchBlock() : decompressor(libdeflate_alloc_decompressor()) {
        if (!decompressor)
            throw std::bad_alloc();
    }
    ~ScratchBlock() { libdeflate_free_decompressor(decompressor); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    libdeflate_decompressor* decompressor;
    PageBuffer memory;
    std::size_t used = 0; // the most it held, in whole huge pages
};

class PictureScratch::Pool {
public:
    explicit Pool(std::size_t budget) : m_budget(budget) {}

    std::unique_ptr<ScratchBlock> take(std::size_t bytes) {
        constexpr std::size_t kGrain = std::size_t(2) << 20; // PageBuffer's page
        const std::size_t wanted = (std::max<std::size_t>(bytes, 1) + kGrain - 1) / kGrain * kGrain;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // An idle block that held as much before costs no fresh memory; else the one that
            // held the most grows the least.
            ScratchBlock* best = nullptr;
            ScratchBlock* largest = nullptr;
            for (const std::unique_ptr<ScratchBlock>& block : m_idle) {
                if (block->used >= wanted && (!best || block->used < best->used))
                    best = block.get();
                if (!largest || block->used > largest->used)
                    largest = block.get();
            }
            if (!best && largest) {
                // The other idle blocks go first when memory is short.
                const std::size_t growth = wanted - largest->used;
                std::erase_if(m_idle, [&](const std::unique_ptr<ScratchBlock>& block) {
                    if (block.get() == largest || m_total + growth <= m_budget)
                        return false;
                    m_total -= block->used;
                    return true;
                });
                if (m_total + growth <= m_budget || m_leased == 0) {
                    m_total += growth;
                    largest->used = wanted;
                    best = largest;
                }
            }
            if (best) {
                const auto it =
                    std::find_if(m_idle.begin(), m_idle.end(),
                                 [best](const auto& block) { return block.get() == best; });
                std::unique_ptr<ScratchBlock> block = std::move(*it);
                m_idle.erase(it);
                ++m_leased;
                lock.unlock();
                return grown(std::move(block));
            }
            // Alone, a picture may have more than the budget; otherwise it waits for memory.
            if (m_idle.empty() && (m_total + wanted <= m_budget || m_leased == 0)) {
                m_total += wanted;
                ++m_leased;
                lock.unlock();
                std::unique_ptr<ScratchBlock> block;
                try {
                    block = std::make_unique<ScratchBlock>();
                } catch (...) {
                    lock.lock();
                    m_total -= wanted;
                    --m_leased;
                    m_freed.notify_all();
                    throw;
                }
                block->used = wanted;
                return grown(std::move(block));
            }
            m_freed.wait(lock);
        }
    }

    void give(std::unique_ptr<ScratchBlock> block) {
        const std::lock_guard lock(m_mutex);
        --m_leased;
        if (m_total > m_budget)
            m_total -= block->used; // freed as it goes out of scope
        else
            m_idle.push_back(std::move(block));
        m_freed.notify_all();
    }

private:
    // The block with room for what it is counted for; given back when that fails.
    std::unique_ptr<ScratchBlock> grown(std::unique_ptr<ScratchBlock> block) {
        try {
            block->memory.ensureCapacity(block->used);
        } catch (...) {
            give(std::move(block));
            throw;
        }
        return block;
    }

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<ScratchBlock>> m_idle;
    std::size_t m_total = 0; // what idle and leased blocks are counted for
    int m_leased = 0;
    std::size_t m_budget;
};

PictureScratch::PictureScratch(std::size_t budget) : m_pool(std::make_unique<Pool>(budget)) {}

PictureScratch::~PictureScratch() = default;

ScratchLease::ScratchLease(PictureScratch& scratch, std::size_t bytes)
    : m_pool(*scratch.m_pool), m_block(m_pool.take(bytes)) {}

ScratchLease::~ScratchLease() {
    m_pool.give(std::move(m_block));
}

unsigned char* ScratchLease::data() const {
    return m_block->memory.data();
}

libdeflate_decompressor* ScratchLease::decompressor() const {
    return m_block->decompressor;
}

} // namespace embedora
