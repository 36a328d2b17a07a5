#include "boot/discover_watch.h"

#include "link/frame.h"

namespace {
constexpr int kOpDiscover = 0;
// A discover frame: magic, length, opcode, then baud (3), hardware address
// (6) and box address (4) from offset 5, and the checksum.
constexpr int kDiscoverMin = 19;
// Longer than any discover frame; a length field above it is boot text that
// happens to hold "KX" (a model name), not a frame.
constexpr int kDiscoverMax = 64;
}

bool DiscoverWatch::feed(const QByteArray &bytes)
{
    if (m_seen)
        return true;
    m_tail += bytes;
    const auto *b = reinterpret_cast<const uint8_t *>(m_tail.constData());
    for (qsizetype at = m_tail.indexOf("KX"); at >= 0 && !m_seen; at = m_tail.indexOf("KX", at + 1)) {
        if (m_tail.size() - at < KX_FRAME_MIN)
            break;
        const int length = kxtest_length(b + at);
        m_seen = length >= kDiscoverMin && length <= kDiscoverMax && at + length <= m_tail.size()
                 && b[at + 4] == kOpDiscover && kxtest_checksum(b + at) == 0;
    }
    // A frame not yet whole is kept; anything older cannot start one.
    if (m_tail.size() > kDiscoverMax)
        m_tail = m_tail.right(kDiscoverMax);
    return m_seen;
}

void DiscoverWatch::reset()
{
    m_tail.clear();
    m_seen = false;
}
