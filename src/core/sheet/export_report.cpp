/*
 * Keeps running totals of the pictures an export embeds and turns them into lines of text. Only
 * add() changes the figures; the other methods read them, so they can be called at any point. Data
 * URI lengths feed shortSummary() and summary(), while original and payload sizes, grouped by
 * media type, feed the before-and-after lines.
 */
#include "core/sheet/export_report.h"

#include "core/sheet/stylesheet.h"

#include <algorithm>

namespace embedora {

void ExportReport::add(const EmbeddedPicture& picture) {
    const std::uint64_t bytes = picture.dataUriBytes;
    ++m_count;
    m_total += bytes;
    // A picture without a media type counts in m_count and m_total but joins no group, so the "in
    // all" line can show fewer images than shortSummary().
    if (!picture.mediaType.empty()) {
        Bytes& type = m_byType[std::string(picture.mediaType)];
        ++type.count;
        type.before += picture.originalBytes;
        type.after += picture.payloadBytes;
    }
    if (picture.density == 1)
        ++m_pairs;
    // The three largest, the first of equal ones kept ahead.
    const auto at = std::find_if(m_largest.begin(), m_largest.end(),
                                 [bytes](const auto& entry) { return bytes > entry.second; });
    // Sizes stay in descending order, so the entry dropped below is the smallest: with 90, 70, 50
    // held, 80 goes in second and 50 falls off.
    m_largest.insert(at, {picture.path, bytes});
    if (m_largest.size() > 3)
        m_largest.pop_back();
}

std::string ExportReport::shortSummary() const {
    std::string text = std::to_string(m_count) + (m_count == 1 ? " image, " : " images, ") +
                       std::to_string(m_total) + " bytes of data URIs";
    if (m_retina)
        text += ", " + std::to_string(m_pairs) + (m_pairs == 1 ? " retina pair" : " retina pairs");
    return text;
}

std::string ExportReport::summary() const {
    std::string text = shortSummary();
    for (std::size_t i = 0; i < m_largest.size(); ++i)
        text += (i == 0 ? "; the largest: \"" : ", \"") + m_largest[i].first + "\" " +
                std::to_string(m_largest[i].second) + " bytes";
    return text;
}

ExportReport::Bytes ExportReport::inAll() const {
    Bytes all;
    for (const auto& [mediaType, bytes] : m_byType) {
        all.count += bytes.count;
        all.before += bytes.before;
        all.after += bytes.after;
    }
    return all;
}

std::vector<std::string> ExportReport::beforeAfter() const {
    std::vector<std::string> lines;
    for (const auto& [mediaType, bytes] : m_byType)
        lines.push_back(beforeAfterLine(mediaType, bytes));
    lines.push_back(beforeAfterInAll());
    return lines;
}

std::string ExportReport::beforeAfterInAll() const {
    return beforeAfterLine("in all", inAll());
}

std::string ExportReport::transferLine(std::uint64_t plainBytes, std::uint64_t gzipBytes,
                                       std::uint64_t brotliBytes) {
    return "output: " + std::to_string(plainBytes) + " bytes; " + std::to_string(gzipBytes) +
           " after gzip -9, " + std::to_string(brotliBytes) + " after Brotli";
}

std::string ExportReport::beforeAfterLine(const std::string& what, const Bytes& bytes) {
    std::string text =
        what + ": " + std::to_string(bytes.count) + (bytes.count == 1 ? " image, " : " images, ") +
        std::to_string(bytes.before) + " -> " + std::to_string(bytes.after) + " bytes";
    if (bytes.before > 0) {
        // Tenths of a percent, rounded half away from zero.
        const auto saved = static_cast<long long>(bytes.before - bytes.after);
        // From 3 to 1 bytes, saved is 2 and (4000 + 3) / 6 gives 667, shown as "-66.7%". The added
        // half takes the sign of saved because integer division truncates toward zero.
        const long long tenths =
            (saved * 2000 + (saved >= 0 ? 1 : -1) * static_cast<long long>(bytes.before)) /
            (2 * static_cast<long long>(bytes.before));
        const long long magnitude = tenths < 0 ? -tenths : tenths;
        // The sign tells how the size changed, so a positive saving prints "-".
        text += std::string(" (") +
                (tenths > 0   ? "-"
                 : tenths < 0 ? "+"
                              : "") +
                std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10) + "%)";
    }
    return text;
}

} // namespace embedora
