// The layers include downwards only: every `#include "folder/..."` in the
// tree is held against the allowed arrows, and a broken one is named by file
// and line.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Folder -> the folders of ours it may include (its own always).
const QHash<QString, QSet<QString>> &allowedArrows()
{
    static const QHash<QString, QSet<QString>> arrows = {
        {"ui", {"front", "jobs", "boot", "link", "texts", "platform"}},
        {"cli", {"front", "jobs", "boot", "link", "texts", "platform"}},
        // What the two front ends share: dispatch and the result table.
        {"front", {"jobs", "boot", "link", "texts", "platform"}},
        {"jobs", {"boot", "link", "texts", "platform"}},
        {"boot", {"link", "texts", "platform"}},
        {"link", {"texts", "platform"}},
        {"platform", {}},
        {"texts", {}},
        // The simulated box is a second implementation of the wire format.
        {"sim", {}},
    };
    return arrows;
}

// Tests, benchmarks and fuzz targets look at any layer.
const QSet<QString> kSeeEverything = {"tests", "bench", "fuzz"};

bool isOurs(const QString &folder) { return allowedArrows().contains(folder) || kSeeEverything.contains(folder); }

// "file:line: folder -> included" for every include of `text` (the content of
// `file`, which lives in `folder`) that breaks an arrow.
QStringList brokenArrows(const QString &file, const QString &folder, const QString &text)
{
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([^/"]+)/[^"]*")"));
    QStringList broken;
    if (!allowedArrows().contains(folder))
        return broken;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = include.match(lines.at(i));
        if (!m.hasMatch())
            continue;
        const QString target = m.captured(1);
        if (target == folder || !isOurs(target) || allowedArrows().value(folder).contains(target))
            continue;
        broken << QStringLiteral("%1:%2: %3 may not include %4 (%5)")
                      .arg(file).arg(i + 1).arg(folder, target, lines.at(i).trimmed());
    }
    return broken;
}

} // namespace

class TestArrows : public QObject {
    Q_OBJECT
private slots:
    // The checker itself: it must see a broken arrow, and let the allowed ones pass.
    void checker_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("broken");
        QTest::newRow("link up to boot") << "link" << "#include \"boot/loader.h\"\n" << 1;
        QTest::newRow("sim into link") << "sim" << "int x;\n#  include \"link/kxtest.h\"\n" << 1;
        QTest::newRow("platform into texts") << "platform" << "#include \"texts/lang_text.h\"\n" << 1;
        QTest::newRow("ui down to all") << "ui"
                                        << "#include \"jobs/a.h\"\n#include \"boot/b.h\"\n#include \"link/c.h\"\n"
                                           "#include \"texts/d.h\"\n#include \"platform/e.h\"\n#include \"ui/f.h\"\n"
                                        << 0;
        QTest::newRow("boot up to jobs") << "boot" << "#include \"jobs/ping_job.h\"\n" << 1;
        QTest::newRow("cli into ui") << "cli" << "#include \"ui/main_window.h\"\n" << 1;
        QTest::newRow("system and own headers") << "sim" << "#include <QString>\n#include \"wire.h\"\n#include \"zlib/x.h\"\n" << 0;
        QTest::newRow("tests see all") << "tests" << "#include \"ui/main_window.h\"\n" << 0;
    }
    void checker()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        QFETCH(int, broken);
        QCOMPARE(brokenArrows(QStringLiteral("x.cpp"), folder, text).size(), qsizetype(broken));
    }

    void treeKeepsTheArrows()
    {
        const QString root = QStringLiteral(MORVAUP_SOURCE_DIR);
        QStringList broken;
        int files = 0;
        for (const QString &folder : allowedArrows().keys()) {
            QDirIterator it(root + QLatin1Char('/') + folder, {"*.h", "*.cpp", "*.hpp", "*.c"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                ++files;
                broken << brokenArrows(QDir(root).relativeFilePath(file.fileName()), folder,
                                       QString::fromUtf8(file.readAll()));
            }
        }
        QVERIFY2(files > 20, qPrintable(QStringLiteral("only %1 sources under %2").arg(files).arg(root)));
        QVERIFY2(broken.isEmpty(), qPrintable(QLatin1Char('\n') + broken.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestArrows)
#include "test_arrows.moc"
