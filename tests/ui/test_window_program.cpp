// The window program's own options: --help and --version print and end with
// 0 where no display can be opened (a terminal over ssh, a package build).
#include <QProcess>
#include <QtTest>

class TestWindowProgram : public QObject {
    Q_OBJECT
private slots:
    void printsWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << "--help" << "--port <PATH>";
        QTest::newRow("-h") << "-h" << "--version";
        QTest::newRow("--version") << "--version" << "Universal MorvaUP " MORVAUP_VERSION;
    }
    void printsWithoutADisplay()
    {
        QFETCH(QString, option);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A platform that needs a display, and none to be had.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(MORVAUP_WINDOW), {option});
        QVERIFY(program.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(out + err));
        QFETCH(QString, expected);
        QVERIFY2(out.contains(expected), qPrintable(out + err));
    }
};

QTEST_APPLESS_MAIN(TestWindowProgram)
#include "test_window_program.moc"
