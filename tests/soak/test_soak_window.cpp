// A technician's day in one window: the window and its engine, in this one
// process, driven through Connect, Flash, Verify and Disconnect again and
// again against one simulated box (a process of its own), every other cycle
// over UDP, the first among them (what Qt starts once for its network, a
// proxy lookup thread, is then there before the first figures). Each cycle
// must flash and verify its image (the job results as values, the
// simulator's flash file byte for byte; the two images take turns, so a flash
// that wrote nothing shows), and the process must not grow: its open
// descriptors after the last cycle exactly those after the first, its
// resident memory within allocator noise. The figures after the first, the
// middle and the last cycle are printed.
//
// MORVAUP_SOAK_CYCLES sets the number of cycles (`make soak`: 200); ctest runs a few.
#include "soak/soak_figures.h"
#include "ui/window_fixture.h"

#include "common/sim_process.h"
#include "front/job_dispatch.h"
#include "jobs/flash_result.h"
#include "link/kxtest.h"
#include "texts/lang_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int kShortFormCycles = 5;     // what ctest runs: enough to catch a descriptor lost per cycle
constexpr int kAttachWaitMs = 30000;    // power-on to attached is ~3 s at full speed; generous for a loaded machine
constexpr int kHangUpWaitMs = 10000;    // the simulator sees the port close at its next look at the line
constexpr qsizetype kImageSize = 0x20000;   // one 128 KiB block: a cycle takes seconds, so 200 fit in minutes
// What resident memory may grow from the first cycle to the last: the
// allocator keeps freed pages and Qt fills caches (glyphs, icons, the file
// dialog's folder model) as first used. A leak of the image per cycle (200 x
// 128 KiB) is far above it.
constexpr qint64 kRssNoiseKiB = 6 * 1024;

// Under AddressSanitizer freed memory waits in its quarantine (up to 256 MiB)
// before it is reused, so resident memory grows with every cycle whatever the
// program does; there LeakSanitizer judges memory at the end instead, and the
// descriptors are still compared.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeansLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryMeansLeaks = false;
#else
constexpr bool kResidentMemoryMeansLeaks = true;
#endif
#else
constexpr bool kResidentMemoryMeansLeaks = true;
#endif

// The image of a cycle: two counting patterns that differ in every byte.
QByteArray imageOf(int cycle)
{
    QByteArray bytes(kImageSize, '\0');
    for (qsizetype i = 0; i < kImageSize; ++i)
        bytes[i] = char(i * 7 + i / 4096 + (cycle % 2) * 0x55);
    return bytes;
}

} // namespace

class TestSoakWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList errors;   // the texts of the error boxes of the cycle under way

    QString imagePath(int cycle) const { return dir.filePath(QStringLiteral("image-%1.bin").arg(cycle % 2)); }
    QString flashPath() const { return dir.filePath(QStringLiteral("box.flash")); }
    QString tracePath() const { return dir.filePath(QStringLiteral("box.trace")); }

    // One Connect, Flash, Verify, Disconnect; empty when every step went right, else what went wrong.
    QString runCycle(TForm1 &w, int cycle, qint64 *traceSeen);

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useTemporarySettings(dir);
        CurrentLanguage = QStringLiteral("ENG");
        for (int i = 0; i < 2; ++i) {
            QFile f(imagePath(i));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(imageOf(i)) == kImageSize);
        }
        // The operator says No to the erase after the copy (the image then
        // verifies whole) and acknowledges every other box; error boxes are
        // kept to say what went wrong.
        TForm1::setMessageBoxHook([this](Panel::MsgKind kind, const QString &text) {
            if (kind == Panel::MsgKind::Error)
                errors << text;
            return std::optional<bool>(kind != Panel::MsgKind::Question);
        });
    }

    void dayInOneWindow()
    {
        const int cycles = soakCount("MORVAUP_SOAK_CYCLES", kShortFormCycles, 2);
        QVERIFY2(cycles > 0, "MORVAUP_SOAK_CYCLES must be a whole number of at least 2");
        SimProcess sim;
        MORVABOX_START_SIM(sim, ({"--model", "KX210", "--flash-file", flashPath(), "--trace", tracePath()}));
        auto w = makeWindow(QStringLiteral("English"), sim.ptyPath);
        w->show();
        if (!w->localAddresses().contains(sim.pcIp))
            w->CBox_IPs->addItem(sim.pcIp);
        w->PcIP->setText(sim.pcIp);
        w->BoxIP->setText(sim.boxIp);

        const int middle = (cycles + 1) / 2;
        ProcessFigures first, last;
        qint64 traceSeen = 0;
        QElapsedTimer clock;
        clock.start();
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            const QString problem = runCycle(*w, cycle, &traceSeen);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("cycle %1: %2").arg(cycle).arg(problem)));
            if (cycle != 1 && cycle != middle && cycle != cycles)
                continue;
            const ProcessFigures now = ownFigures();
            printFigures("window soak", "cycle", cycle, now);
            (cycle == 1 ? first : last) = now;
        }
        std::printf("window soak: %d cycles in %.0f s\n", cycles, double(clock.elapsed()) / 1000);
        std::fflush(stdout);
        QVERIFY2(first.descriptors > 0 && first.rssKiB > 0, "/proc/self gave no figures");
        QVERIFY2(last.descriptors == first.descriptors,
                 qPrintable(QStringLiteral("open descriptors went from %1 after the first cycle to %2 after the last")
                                .arg(first.descriptors)
                                .arg(last.descriptors)));
        QVERIFY2(!kResidentMemoryMeansLeaks || last.rssKiB <= first.rssKiB + kRssNoiseKiB,
                 qPrintable(QStringLiteral("resident memory went from %1 KiB after the first cycle to %2 KiB after the "
                                           "last, more than the %3 KiB of allocator noise")
                                .arg(first.rssKiB)
                                .arg(last.rssKiB)
                                .arg(kRssNoiseKiB)));
        w.reset();
        QCOMPARE(sim.stop(), 0);
    }
};

QString TestSoakWindow::runCycle(TForm1 &w, int cycle, qint64 *traceSeen)
{
    errors.clear();
    const bool udp = cycle % 2 == 1;
    const QString link = udp ? QStringLiteral("UDP") : QStringLiteral("serial line");
    kx_context *ctx = w.connection()->ctx();

    // Connect, as the operator clicks it; the box attaches on its own.
    w.CB_UseNet->setChecked(udp);
    w.Bt_StartStop->click();
    if (!QTest::qWaitFor([ctx] { return ctx->io.attachOutcome != AttachOutcome::Pending; }, kAttachWaitMs))
        return QStringLiteral("the box did not attach over the %1 within %2 ms; errors: %3")
            .arg(link)
            .arg(kAttachWaitMs)
            .arg(errors.join(" | "));
    if (ctx->io.attachOutcome != AttachOutcome::Ready || bool(ctx->use_net) != udp)
        return QStringLiteral("the attach over the %1 ended with outcome %2, network %3; errors: %4")
            .arg(link)
            .arg(int(ctx->io.attachOutcome))
            .arg(int(ctx->use_net))
            .arg(errors.join(" | "));

    // Flash and Verify, each image picked in the window's own file dialog;
    // the same dispatch the window's button and menu entry run, on the
    // window's connection, so that the outcomes come back as values.
    const QString image = imagePath(cycle);
    onFileDialog([image](QFileDialog *dialog) { acceptFile(dialog, image); });
    const JobOutcome flashed = runBoxJob(*w.connection(), {JobKind::Flash, QString()});
    if (flashed.code != int(FlashResult::Done) || !flashed.ending.ok())
        return QStringLiteral("the flash over the %1 ended with result %2 (\"%3\")").arg(link).arg(flashed.code).arg(flashed.message);
    onFileDialog([image](QFileDialog *dialog) { acceptFile(dialog, image); });
    const JobOutcome verified = runBoxJob(*w.connection(), {JobKind::Verify, QString()});
    const VerifyOutcome &v = verified.verify;
    if (v.result != VerifyResult::Holds || !verified.ending.ok() || v.flashCrc != v.imageCrc || v.length != kImageSize)
        return QStringLiteral("the verify over the %1 ended with result %2, CRC-32 %3 of the flash against %4 of the "
                              "image over %5 bytes")
            .arg(link)
            .arg(int(v.result))
            .arg(v.flashCrc, 8, 16, QLatin1Char('0'))
            .arg(v.imageCrc, 8, 16, QLatin1Char('0'))
            .arg(v.length);
    QFile flash(flashPath());
    if (!flash.open(QIODevice::ReadOnly) || flash.read(kImageSize) != imageOf(cycle))
        return QStringLiteral("the simulator's flash does not begin with the image of the cycle");
    if (!errors.isEmpty())
        return QStringLiteral("error boxes: %1").arg(errors.join(" | "));

    // Disconnect; the box is off once the simulator has seen its port close,
    // so the next Connect meets its boot banner.
    w.Bt_StartStop->click();
    if (w.connection()->connected() || w.connection()->comPort().isOpen())
        return QStringLiteral("Disconnect left the connection open");
    QFile trace(tracePath());
    const bool closed = QTest::qWaitFor(
        [&] {
            if (!trace.isOpen() && !trace.open(QIODevice::ReadOnly))
                return false;
            trace.seek(*traceSeen);
            const QByteArray text = trace.readAll();
            const qsizetype at = text.indexOf("port closed by the tool");
            if (at < 0)
                return false;
            *traceSeen += at + 1;
            return true;
        },
        kHangUpWaitMs);
    return closed ? QString() : QStringLiteral("the simulator did not see the port close");
}

QTEST_MAIN(TestSoakWindow)
#include "test_soak_window.moc"
