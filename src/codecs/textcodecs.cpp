#include "textcodecs.h"

#include "error.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace embedora {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two Base64 characters for every 12-bit value: one lookup per half of a 3-byte group.
constexpr std::array<char, 2 * 4096> kPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
        pairs[2 * v] = kAlphabet[v >> 6];
        pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
}();

constexpr std::uint8_t kSkip = 0x80;
constexpr std::uint8_t kPad = 0x40;

constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kSkip);
    for (std::uint8_t v = 0; v < 64; ++v)
        values[static_cast<unsigned char>(kAlphabet[v])] = v;
    values['='] = kPad;
    return values;
}();

// Per-position tables for decoding a group of four characters with one OR: a valid character
// contributes its six bits in place, anything else sets kBad.
constexpr std::uint32_t kBad = 0x01000000;

constexpr std::array<std::uint32_t, 256> MakeQuadTable(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = kValues[c] < 64 ? std::uint32_t{kValues[c]} << shift : kBad;
    return table;
}

constexpr auto kQuad0 = MakeQuadTable(18);
constexpr auto kQuad1 = MakeQuadTable(12);
constexpr auto kQuad2 = MakeQuadTable(6);
constexpr auto kQuad3 = MakeQuadTable(0);

constexpr std::array<bool, 256> kUrlUnreserved = [] {
    std::array<bool, 256> unreserved{};
    for (unsigned char c : std::string_view("!$&'()*-.=@_"))
        unreserved[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        unreserved[static_cast<std::size_t>(c)] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
        unreserved[static_cast<std::size_t>(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        unreserved[static_cast<std::size_t>(c)] = true;
    return unreserved;
}();

// The URL decoder reads any character as a digit: 0 unless it is one.
int LooseHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// The HEX decoder accepts upper-case digits only; -1 for anything else.
int StrictHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void AppendBase64(std::string_view bytes, std::string& out) {
    const std::size_t n = bytes.size();
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, dst += 4) {
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                    std::uint32_t{in[i + 2]};
        std::memcpy(dst, &kPairs[2 * (group >> 12)], 2);
        std::memcpy(dst + 2, &kPairs[2 * (group & 0xFFF)], 2);
    }
    if (n - i == 1) {
        const unsigned b0 = in[i];
        dst[0] = kAlphabet[b0 >> 2];
        dst[1] = kAlphabet[(b0 & 3) << 4];
        dst[2] = '=';
        dst[3] = '=';
    } else if (n - i == 2) {
        const unsigned b0 = in[i];
        const unsigned b1 = in[i + 1];
        dst[0] = kAlphabet[b0 >> 2];
        dst[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        dst[2] = kAlphabet[(b1 & 15) << 2];
        dst[3] = '=';
    }
}

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    AppendBase64(bytes, out);
    return out;
}

bool Base64Decoder::feed(std::string_view text, std::string& out) {
    if (m_padSeen || m_finished)
        return false;
    const std::size_t start = out.size();
    // Groups completed here come from at most 3 pending characters plus the text.
    out.resize(start + (text.size() / 4 + 1) * 3);
    char* const begin = out.data() + start;
    char* dst = begin;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    for (;;) {
        if (m_pending == 0) {
            while (end - p >= 4) {
                const std::uint32_t group =
                    kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]];
                if (group & kBad)
                    break;
                dst[0] = static_cast<char>(group >> 16);
                dst[1] = static_cast<char>(group >> 8);
                dst[2] = static_cast<char>(group);
                dst += 3;
                p += 4;
            }
        }
        if (p == end)
            break;
        const std::uint8_t value = kValues[*p++];
        if (value == kSkip)
            continue;
        if (value == kPad) {
            m_padSeen = true;
            break;
        }
        m_bits = (m_bits << 6) | value;
        if (++m_pending == 4) {
            dst[0] = static_cast<char>(m_bits >> 16);
            dst[1] = static_cast<char>(m_bits >> 8);
            dst[2] = static_cast<char>(m_bits);
            dst += 3;
            m_bits = 0;
            m_pending = 0;
        }
    }
    m_produced += static_cast<std::uint64_t>(dst - begin);
    out.resize(start + static_cast<std::size_t>(dst - begin));
    return !m_padSeen;
}

void Base64Decoder::finish(std::string& out) {
    if (!m_finished) {
        m_finished = true;
        // A short last group counts only when a pad ends it; its leftover low bits are dropped.
        if (m_padSeen && m_pending == 2) {
            out.push_back(static_cast<char>(m_bits >> 4));
            ++m_produced;
        } else if (m_padSeen && m_pending == 3) {
            out.push_back(static_cast<char>(m_bits >> 10));
            out.push_back(static_cast<char>(m_bits >> 2));
            m_produced += 2;
        }
    }
    if (m_produced == 0)
        throw Error("Invalid stream operation");
}

std::string DecodeBase64(std::string_view text) {
    Base64Decoder decoder;
    std::string out;
    decoder.feed(text, out);
    decoder.finish(out);
    return out;
}

std::string EncodeUrl(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (kUrlUnreserved[b]) {
            out.push_back(c);
        } else {
            const char escape[3] = {'%', kHexDigits[b >> 4], kHexDigits[b & 15]};
            out.append(escape, 3);
        }
    }
    return out;
}

std::string DecodeUrl(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            out.push_back(text[i++]);
        } else if (i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(16 * LooseHexValue(text[i + 1]) + LooseHexValue(text[i + 2])));
            i += 3;
        } else {
            // Too short for an escape: keep it, so "100%" survives a round of decoding.
            out.append(text.substr(i));
            break;
        }
    }
    return out;
}

std::string EncodeHex(std::string_view bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kHexDigits[b >> 4];
        out[2 * i + 1] = kHexDigits[b & 15];
    }
    return out;
}

std::string DecodeHex(std::string_view text) {
    std::string out;
    if (text.size() % 2 != 0)
        return out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = StrictHexValue(text[i]);
        const int low = StrictHexValue(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        out.push_back(static_cast<char>(16 * high + low));
    }
    return out;
}

} // namespace embedora
