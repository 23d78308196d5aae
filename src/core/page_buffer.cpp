/*
 * Owns one anonymous memory mapping that starts on a huge-page boundary and grows by being
 * replaced, not extended. Moving hands the mapping over and leaves the source empty.
 */
#include "page_buffer.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace embedora {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Near the top of the range the sum wraps to a small value, which the caller detects as a capacity
// below size.
std::size_t roundUp(std::size_t size) {
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

} // namespace

PageBuffer::~PageBuffer() {
    if (m_data)
        ::munmap(m_data, m_capacity);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)) {
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Takes over the present mapping and unmaps it at the end of this block.
        PageBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void PageBuffer::ensureCapacity(std::size_t size) {
    if (size <= m_capacity)
        return;
    const std::size_t capacity = roundUp(size);
    if (capacity < size)
        throw std::bad_alloc();
    // Map one huge page more than needed and cut it down to a huge-page boundary.
    void* raw = ::mmap(nullptr, capacity + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    // With start at 5 MiB, aligned is 6 MiB: 1 MiB is cut off in front and 5 + 2 - 6 = 1 MiB
    // behind.
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + capacity), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
#endif
    // The old mapping goes only once the new one exists, so a failed growth leaves the buffer as
    // it was.
    if (m_data)
        ::munmap(m_data, m_capacity);
    m_data = reinterpret_cast<unsigned char*>(aligned);
    m_capacity = capacity;
}

} // namespace embedora
