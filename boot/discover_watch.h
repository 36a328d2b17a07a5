#pragma once
// Watches the bytes that come while the boot banner is awaited for a
// flash-loader's discover frame: a box that still runs the loader of an
// earlier run shows no banner, only these frames, until it is switched off
// and on.

#include <QByteArray>

class DiscoverWatch {
public:
    // Takes the next bytes of the line; true once a whole, intact discover
    // frame has been among them (also across calls).
    bool feed(const QByteArray &bytes);
    bool seen() const { return m_seen; }
    void reset();

private:
    QByteArray m_tail;   // the last bytes, for a frame split across calls
    bool m_seen = false;
};
