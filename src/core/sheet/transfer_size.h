#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace embedora {

// What a text costs on the wire: its size as it is, after gzip -9 and after Brotli at its
// highest quality (what a server keeps precompressed). Fed in pieces, holding none of them.
class TransferSize {
public:
    TransferSize();
    ~TransferSize();
    TransferSize(const TransferSize&) = delete;
    TransferSize& operator=(const TransferSize&) = delete;

    void add(std::string_view text);
    // Ends both streams; call once, after the last add().
    void finish();

    [[nodiscard]] std::uint64_t plainBytes() const { return m_plain; }
    [[nodiscard]] std::uint64_t gzipBytes() const { return m_gzip; }
    [[nodiscard]] std::uint64_t brotliBytes() const { return m_brotli; }

private:
    struct Streams;
    void pump(std::string_view text, bool last);

    std::unique_ptr<Streams> m_streams;
    std::uint64_t m_plain = 0;
    std::uint64_t m_gzip = 0;
    std::uint64_t m_brotli = 0;
};

} // namespace embedora
