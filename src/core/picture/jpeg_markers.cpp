/*
 * Walks the entropy-coded bytes of a JPEG scan from one 0xFF to the next and stops with m_at on
 * the 0xFF of the marker that ends the scan.
 */
#include "core/picture/internal/jpeg_markers.h"

#include <cstring>

namespace embedora {

int JpegMarkerWalker::skipEntropyData(JpegRestarts restarts, JpegFillBytes fill) {
    int nextRestart = 0;
    for (;;) {
        const void* found = std::memchr(m_bytes + m_at, 0xFF, m_size - m_at);
        if (!found) {
            m_at = m_size;
            return kEnd;
        }
        m_at = std::size_t(static_cast<const unsigned char*>(found) - m_bytes);
        if (m_at + 1 >= m_size)
            return kEnd;
        const int next = m_bytes[m_at + 1];
        if (next == 0x00) {
            m_at += 2;
        } else if (jpeg::IsRestart(next)) {
            if (restarts == JpegRestarts::Refused ||
                (restarts == JpegRestarts::InCycle && next != jpeg::kRst0 + nextRestart))
                return kNotAllowed;
            // Restart markers count from 0 to 7 and round again: after 7, (7 + 1) & 7 is 0.
            nextRestart = (nextRestart + 1) & 7;
            m_at += 2;
        } else if (next == jpeg::kFill) {
            if (fill == JpegFillBytes::Refuse)
                return kNotAllowed;
            // One byte, not two: the second 0xFF may itself begin the marker.
            ++m_at;
        } else {
            return next;
        }
    }
}

} // namespace embedora
