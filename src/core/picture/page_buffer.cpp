#include "core/picture/internal/page_buffer.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace embedora {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kReservation = std::size_t(1) << 30;

std::size_t roundUp(std::size_t size) {
    return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// size bytes of address space at a huge-page boundary, or nullptr.
unsigned char* mapAligned(std::size_t size, int flags) {
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    // The aligned start as an offset into the mapping, so the pointer keeps its provenance.
    unsigned char* const alignedStart = static_cast<unsigned char*>(raw) + (aligned - start);
    if (const std::size_t tail = start + kHugePage - aligned; tail > 0)
        ::munmap(alignedStart + size, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(alignedStart, size, MADV_HUGEPAGE);
#endif
    return alignedStart;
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
        PageBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void PageBuffer::ensureCapacity(std::size_t size) {
    if (size <= m_capacity)
        return;
    const std::size_t needed = roundUp(size);
    if (needed < size)
        throw std::bad_alloc();
    // A reservation when it fits; where the system counts every mapped byte against its
    // memory (strict overcommit), exactly what is needed.
    std::size_t capacity = std::max(needed, kReservation);
    unsigned char* data = mapAligned(capacity, MAP_NORESERVE);
    if (!data && capacity > needed) {
        capacity = needed;
        data = mapAligned(capacity, 0);
    }
    if (!data)
        throw std::bad_alloc();
    if (m_data)
        ::munmap(m_data, m_capacity);
    m_data = data;
    m_capacity = capacity;
}

} // namespace embedora
