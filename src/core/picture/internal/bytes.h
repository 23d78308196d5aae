#pragma once

// Integers as the picture formats store them, read from a file's bytes. The caller keeps every
// read inside the bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace embedora {

[[nodiscard]] inline std::uint16_t Be16(const unsigned char* p) {
    return std::uint16_t((p[0] << 8) | p[1]);
}

[[nodiscard]] inline std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

[[nodiscard]] inline std::uint16_t Le16(const unsigned char* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

[[nodiscard]] inline std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The same at an offset into bytes.
[[nodiscard]] inline const unsigned char* BytesAt(std::string_view bytes, std::size_t at) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + at;
}
[[nodiscard]] inline std::uint16_t Be16(std::string_view bytes, std::size_t at) {
    return Be16(BytesAt(bytes, at));
}
[[nodiscard]] inline std::uint32_t Be32(std::string_view bytes, std::size_t at) {
    return Be32(BytesAt(bytes, at));
}
[[nodiscard]] inline std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return Le16(BytesAt(bytes, at));
}
[[nodiscard]] inline std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return Le32(BytesAt(bytes, at));
}

} // namespace embedora
