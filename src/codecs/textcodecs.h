#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace embedora {

// Byte strings travel as std::string / std::string_view; no codec looks at characters.

// Standard-alphabet Base64 with "=" padding, one unbroken run of 4 * ceil(n / 3) characters.
[[nodiscard]] std::string EncodeBase64(std::string_view bytes);

// Appends the Base64 text of bytes to out. Feeding pieces whose sizes are multiples of 3 gives
// the same text as encoding them joined.
void AppendBase64(std::string_view bytes, std::string& out);

// Lenient decoder: skips every character outside the alphabet, stops at the first "=", and uses
// a trailing 2 or 3 characters only when an "=" ends them. Throws Error("Invalid stream
// operation") when the text yields no byte.
[[nodiscard]] std::string DecodeBase64(std::string_view text);

// The lenient decoder of DecodeBase64 fed in pieces, so a large text never has to be whole in
// memory. Decoded bytes are appended to out; finish() throws when nothing was decoded at all.
class Base64Decoder {
public:
    // Returns false once the pad has been seen: everything after it is ignored.
    bool feed(std::string_view text, std::string& out);
    void finish(std::string& out);
    [[nodiscard]] bool padSeen() const { return m_padSeen; }

private:
    std::uint32_t m_bits = 0; // values of the pending characters, 6 bits each
    int m_pending = 0;        // 0 to 3 characters not yet forming a group
    bool m_padSeen = false;
    bool m_finished = false;
    std::uint64_t m_produced = 0;
};

// Percent-encodes every byte outside the URL-unreserved set; the space becomes "%20".
[[nodiscard]] std::string EncodeUrl(std::string_view bytes);

// Replaces "%XY" by one byte (non-hex characters count as 0); "+" stays "+". A "%" among the
// last two characters cannot start an escape and is kept as it stands, with what follows it.
[[nodiscard]] std::string DecodeUrl(std::string_view text);

// The value of a hex digit in either case, 0 to 15; -1 for any other character.
[[nodiscard]] int HexDigitValue(char c);

// Two upper-case hex digits per byte.
[[nodiscard]] std::string EncodeHex(std::string_view bytes);

// Pairs of upper-case hex digits. An odd length gives an empty result; decoding ends at the
// first pair that is not two such digits, keeping the bytes before it.
[[nodiscard]] std::string DecodeHex(std::string_view text);

} // namespace embedora
