#pragma once

// PNG chunks built byte by byte for tests: length, type, data, and the CRC over type and data.

#include <cstdint>
#include <string>
#include <string_view>

namespace embedora::test {

// The CRC-32 of PNG (and zlib).
[[nodiscard]] inline std::uint32_t PngCrc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Four bytes, most significant first, as PNG writes its numbers.
[[nodiscard]] inline std::string PngBe32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

[[nodiscard]] inline std::string PngChunk(std::string_view type, std::string_view data) {
    const std::string typed = std::string(type) + std::string(data);
    return PngBe32(std::uint32_t(data.size())) + typed + PngBe32(PngCrc(typed));
}

} // namespace embedora::test
