// The suite runs in a network namespace of its own with only loopback up, so
// no test can reach another machine. Checked without sending anything: a UDP
// connect() only asks the routing table.
#include <QNetworkInterface>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TestIsolatedNet : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an IPv4 address with whether a UDP connect() to it must succeed; only the two
    // 127.x addresses have a route, through loopback.
    void onlyLoopbackIsReachable_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("another loopback") << "127.0.0.2" << true;
        QTest::newRow("documentation net") << "192.0.2.1" << false;
        QTest::newRow("private net") << "10.0.0.1" << false;
        QTest::newRow("public") << "8.8.8.8" << false;
    }
    void onlyLoopbackIsReachable()
    {
        if (qgetenv("MORVAUP_TEST_NETNS") != "1")
            QSKIP("runs under make test as root, which gives the suite a network namespace with only loopback up");
        // Any interface that is up and not loopback fails the test by name, before any address is
        // tried.
        for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
            QVERIFY2(i.type() == QNetworkInterface::Loopback || !(i.flags() & QNetworkInterface::IsUp),
                     qPrintable(i.name() + QStringLiteral(" is up")));
        QFETCH(QString, address);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // connect() on a datagram socket sends nothing, so nothing needs to listen on this port.
        to.sin_port = htons(19288);
        QCOMPARE(::inet_pton(AF_INET, qPrintable(address), &to.sin_addr), 1);
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        // errno is saved here because close() below may overwrite it.
        const int err = errno;
        ::close(fd);
        QTEST(rc == 0, "reachable");
        // A refused address must fail with ENETUNREACH in particular, so a failure for some other
        // reason does not pass as isolation.
        if (rc != 0)
            QCOMPARE(err, ENETUNREACH);
    }
};

QTEST_MAIN(TestIsolatedNet)
#include "test_isolated_net.moc"
