#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace embedora {

// The fields of a record kept on disk: numbers as eight little-endian bytes, texts as their
// length and then their bytes, so a record reads the same on any machine.
class FieldWriter {
public:
    void number(std::uint64_t value) {
        for (int i = 0; i < 8; ++i)
            m_bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void text(std::string_view value) {
        number(value.size());
        m_bytes += value;
    }
    void raw(std::string_view value) { m_bytes += value; }
    [[nodiscard]] const std::string& bytes() const { return m_bytes; }
    [[nodiscard]] std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads what a FieldWriter wrote; each call is false, reading nothing, where the bytes end first.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : m_bytes(bytes) {}
    bool number(std::uint64_t& value) {
        if (m_bytes.size() < 8)
            return false;
        value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[std::size_t(i)]);
        m_bytes.remove_prefix(8);
        return true;
    }
    bool signedNumber(std::int64_t& value) {
        std::uint64_t raw = 0;
        if (!number(raw))
            return false;
        value = static_cast<std::int64_t>(raw);
        return true;
    }
    bool text(std::string& value) {
        std::uint64_t size = 0;
        if (!number(size) || size > m_bytes.size())
            return false;
        value.assign(m_bytes.substr(0, size));
        m_bytes.remove_prefix(size);
        return true;
    }
    [[nodiscard]] bool atEnd() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

} // namespace embedora
