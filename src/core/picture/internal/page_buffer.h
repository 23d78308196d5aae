#pragma once

#include <cstddef>

namespace embedora {

// A large work buffer for reuse. Fresh memory is dear on these machines (the first touch of a
// page costs far more than using it), so the buffer reserves address space for up to 1 GiB at
// once and only the pages written are ever backed: growing within the reservation costs nothing
// but the new pages, and what was written stays. The reservation is cut in 2 MiB pieces the
// kernel may back with huge pages. Move-only.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least size bytes of room afterwards. Within the capacity nothing changes; beyond it the
    // buffer is mapped anew and its contents are lost. Throws std::bad_alloc.
    void ensureCapacity(std::size_t size);

    [[nodiscard]] unsigned char* data() const { return m_data; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
};

} // namespace embedora
