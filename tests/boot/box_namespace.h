#pragma once
// Test fixtures for network mode: a pseudo-terminal that only serves as a
// port that opens, and a network namespace with one end of a veth pair whose
// MAC address the test chooses (root only), so that the PC's ARP table holds
// a real entry for the box address.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <pty.h>
#include <unistd.h>

// A pseudo-terminal that only serves as a port that opens.
struct SparePty {
    int master = -1, slave = -1;
    QString path;
    SparePty()
    {
        char name[128];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~SparePty()
    {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// A network namespace with one end of a veth pair; removed again at the end.
struct BoxNamespace {
    // Why no namespace can be made here (as a skip message); empty when one can.
    static QString unavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root to make a network namespace with a veth pair (run the tests as root)");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            return QStringLiteral("needs the ip program: install the Debian package iproute2");
        return QString();
    }

    QString ns, pcLink, boxLink;
    QString error;
    bool made = false;
    static constexpr const char *kPcIp = "10.213.77.1";
    static constexpr const char *kBoxIp = "10.213.77.2";

    static bool run(const QStringList &args, QString *error = nullptr)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        const bool ok = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok && error)
            *error = QStringLiteral("ip %1: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return ok;
    }
    bool inNs(const QStringList &args) { return run(QStringList{"netns", "exec", ns} + args, &error); }

    bool make(const QString &boxMac)
    {
        const QString id = QString::number(::getpid() % 100000);
        ns = "mvup" + id;
        pcLink = "mvpc" + id;
        boxLink = "mvbx" + id;
        if (!run({"netns", "add", ns}, &error))
            return false;
        made = true;
        return run({"link", "add", pcLink, "type", "veth", "peer", "name", boxLink}, &error)
               && run({"link", "set", boxLink, "netns", ns}, &error)
               && run({"addr", "add", QString(kPcIp) + "/24", "dev", pcLink}, &error)
               && run({"link", "set", pcLink, "up"}, &error)
               && inNs({"ip", "link", "set", boxLink, "address", boxMac})
               && inNs({"ip", "addr", "add", QString(kBoxIp) + "/24", "dev", boxLink})
               && inNs({"ip", "link", "set", boxLink, "up"}) && inNs({"ip", "link", "set", "lo", "up"});
    }
    ~BoxNamespace()
    {
        if (made) {
            run({"netns", "del", ns});
            run({"link", "del", pcLink});   // gone with the namespace already, normally
        }
    }
};
