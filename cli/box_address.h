#pragma once
// The box address of network mode, checked before the port opens: an address
// that would send the box's requests back to this PC, to every device or to
// none must not pass for a box.

#include <QString>
#include <QStringList>

// Why `boxIp` cannot be a box's address, as an error line that says what to
// do; empty when it can. `localAddresses` are the PC's own (what --pc-ip is
// checked against), `pcIp` the one chosen. A text that is no address is left
// to Connect, which refuses it.
QString boxAddressRefusal(const QString &boxIp, const QString &pcIp, const QStringList &localAddresses);

// Why `pcIp` cannot be the PC's address of network mode (it is not one of
// `localAddresses`), as an error line; empty when it can.
QString pcAddressRefusal(const QString &pcIp, const QStringList &localAddresses);
