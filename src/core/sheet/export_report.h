#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace embedora {

struct EmbeddedPicture;

// What an export wrote, told of each picture as its rule is written (StyleSheetOptions::embedded)
// and summed up afterwards in the words both programs use, so the CLI's --verbose and the
// windows' status bar give the same figures.
class ExportReport {
public:
    explicit ExportReport(bool retina) : m_retina(retina) {}

    void add(const EmbeddedPicture& picture);

    [[nodiscard]] std::size_t count() const { return m_count; }
    [[nodiscard]] std::uint64_t dataUriBytes() const { return m_total; }
    [[nodiscard]] std::size_t retinaPairs() const { return m_pairs; }

    // "N images, B bytes of data URIs[, P retina pairs]; the largest: "path" B bytes, ..."
    [[nodiscard]] std::string summary() const;
    // "N images, B bytes of data URIs[, P retina pairs]", without the largest.
    [[nodiscard]] std::string shortSummary() const;
    // Per media type, "image/png: 3 images, 1200 -> 900 bytes (-25.0%)", then "in all: ...".
    [[nodiscard]] std::vector<std::string> beforeAfter() const;
    // The line "in all: ..." of beforeAfter.
    [[nodiscard]] std::string beforeAfterInAll() const;
    // "output: B bytes; G after gzip -9, R after Brotli"
    [[nodiscard]] static std::string transferLine(std::uint64_t plainBytes, std::uint64_t gzipBytes,
                                                  std::uint64_t brotliBytes);

private:
    struct Bytes {
        std::size_t count = 0;
        std::uint64_t before = 0;
        std::uint64_t after = 0;
    };
    [[nodiscard]] static std::string beforeAfterLine(const std::string& what, const Bytes& bytes);
    [[nodiscard]] Bytes inAll() const;

    bool m_retina = false;
    std::size_t m_count = 0;
    std::size_t m_pairs = 0; // sets of a 1x file with its @2x and/or @3x
    std::uint64_t m_total = 0;
    std::vector<std::pair<std::string, std::uint64_t>> m_largest;
    std::map<std::string, Bytes> m_byType;
};

} // namespace embedora
