/*
 * Converts byte strings to and from Base64, percent-encoding and hex. Base64 goes piece by piece
 * through the kernels, which write straight into the grown output string; the decoder carries an
 * unfinished group from one piece or feed call to the next, and finish() must follow the last feed
 * to settle what is left. The URL and hex codecs work in a single pass over their input and share
 * one digit lookup, which each decoder wraps with its own rule for bad digits.
 */
#include "codecs/textcodecs.h"

#include "codecs/error.h"
#include "codecs/internal/base64kernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace embedora {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Built at compile time and indexed by the unsigned byte value, so the encoder decides with one
// lookup per byte.
constexpr std::array<bool, 256> kUrlUnreserved = [] {
    std::array<bool, 256> unreserved{};
    for (const char c : std::string_view("!$&'()*-.=@_"))
        unreserved[static_cast<unsigned char>(c)] = true;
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
    // Turns the -1 of a bad digit into 0, so "%G1" decodes to the byte 16 * 0 + 1 = 1.
    return std::max(HexDigitValue(c), 0);
}

// The HEX decoder accepts upper-case digits only; -1 for anything else.
int StrictHexValue(char c) {
    // The shared lookup takes both cases, so a to f must be turned away here first.
    return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(c);
}

} // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendBase64(std::string_view bytes, std::string& out) {
    // Growing the text a cache-sized piece at a time means the zeros that resize writes are
    // still in cache when the encoder overwrites them, instead of costing a pass over memory.
    constexpr std::size_t kPiece = std::size_t{3} * 4 * 1024;
    // Room for the whole result at once, so the resizes below never move the text. Four bytes need
    // (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
        // A full piece is 12288 bytes, a multiple of 3, giving 16384 characters without padding;
        // only the last piece can end in "=".
        const std::size_t piece = std::min(kPiece, bytes.size() - done);
        const std::size_t start = out.size();
        out.resize(start + (piece + 2) / 3 * 4);
        base64::Encode(in + done, piece, out.data() + start);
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
    // In cache-sized pieces, as in AppendBase64.
    constexpr std::size_t kPiece = std::size_t{16} * 1024;
    out.reserve(out.size() + base64::DecodeBound(text.size()));
    // The state is worked on as a copy and stored back after the loop, so a group split between
    // two calls, such as "QU" and "JD", is still joined.
    base64::DecodeState state{m_bits, m_pending, m_padSeen};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t done = 0; done < text.size() && !state.padSeen; done += kPiece) {
        const std::size_t piece = std::min(kPiece, text.size() - done);
        const std::size_t start = out.size();
        // The kernel needs room beyond the bytes it yields; the second resize cuts that slack off
        // again, so the next piece starts right after the real output.
        out.resize(start + base64::DecodeBound(piece));
        const std::size_t produced = base64::Decode(p + done, piece, out.data() + start, state);
        out.resize(start + produced);
        m_produced += produced;
    }
    m_bits = state.bits;
    m_pending = state.pending;
    m_padSeen = state.padSeen;
    return !m_padSeen;
}

void Base64Decoder::finish(std::string& out) {
    // A second call adds no bytes, but it still throws if nothing was ever decoded.
    if (!m_finished) {
        m_finished = true;
        // Two bytes are enough: a short group of 3 characters holds 18 bits, which is 2 whole
        // bytes.
        char last[2];
        const std::size_t n = base64::Finish({m_bits, m_pending, m_padSeen}, last);
        out.append(last, n);
        m_produced += n;
    }
    // The decoder's own count is tested, not the size of out, which may already hold text from the
    // caller.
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
            // Both digits must exist: in "%41" at i = 0, 2 < 3 holds and the result is 16 * 4 + 1
            // = 65, "A".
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
