#pragma once

#include <cstddef>

namespace embedora {

// A large work buffer that is reused, mapped in 2 MiB pieces that the kernel may back with huge
// pages: fresh memory then costs one fault per 2 MiB instead of one per 4 KiB, which is most of
// its price on these machines. Move-only; its contents are not kept when it grows.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least size bytes of room afterwards; throws std::bad_alloc.
    void ensureCapacity(std::size_t size);

    [[nodiscard]] unsigned char* data() const { return m_data; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
};

} // namespace embedora
