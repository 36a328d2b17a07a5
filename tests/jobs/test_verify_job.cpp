// The verify job's failures that neither front end's tests reach, against a
// scripted box on a pseudo-terminal: a port that refuses the request (the link
// is gone, not the operator's abort) and a block whose CRC-32 does not come.
// Either way: one error box, the job no longer running, the reply time-out
// as before and the commands offered again.
#include "job_rig.h"

#include "jobs/verify_job.h"
#include "texts/lang_text.h"

#include <QtTest>

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(VerifyResult)

namespace {
constexpr int kImageSize = 0x30000;   // two KX210 blocks, the second partial
}

class TestVerifyJob : public QObject {
    Q_OBJECT
private slots:
    void init() { CurrentLanguage = QStringLiteral("ENG"); }

    void failures_data()
    {
        QTest::addColumn<bool>("portRefuses");
        QTest::addColumn<Fault>("boxFault");
        QTest::addColumn<VerifyResult>("result");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");   // the job's text for its result (%1: the port)
        const QString lost = "calculating CRC32 on STB's flash... Connection to the COM-Port lost, please check the "
                             "cable and connect again. (serial port %1 is not open)";
        QTest::newRow("port refuses: text 75 with its step, not the abort path")
            << true << Fault{} << VerifyResult::LinkLost << lost << lost;
        QTest::newRow("the first block's CRC-32 is -1") << false << Fault{KX_OP_CALCCRC32, 1, -1, false}
                                                        << VerifyResult::BlockCrcMissing
                                                        << "The box gave no CRC-32 of its flash, so the flash was not "
                                                           "compared with the image (nothing was written). Check the "
                                                           "cable and the box, then verify again."
                                                        << "ERROR while getting flashCRC32 from box!!";
    }
    void failures()
    {
        QFETCH(bool, portRefuses);
        QFETCH(Fault, boxFault);
        QFETCH(VerifyResult, result);
        QFETCH(QString, box);
        QFETCH(QString, message);
        JobRig rig;
        QVERIFY(rig.open());
        QByteArray image(kImageSize, '\0');
        for (int i = 0; i < kImageSize; ++i)
            image[i] = char(i * 7 + 1);
        rig.box.flash = image;
        rig.box.fault = boxFault;
        if (portRefuses)
            rig.serial.close();   // every later write is refused, the link is still up
        const int32_t timeout = rig.ctx->reply_timeout;
        const VerifyOutcome outcome = doVerifyImage(rig.ctx.get(), kNorInfo, image, true);
        QCOMPARE(outcome.result, result);
        QCOMPARE(rig.panel.calls.filter(QRegularExpression("^box:")),
                 QStringList("box:Error:" + box.arg(rig.serial.portName())));
        QCOMPARE(outcome.message, message.arg(rig.serial.portName()));
        QVERIFY(!rig.ctx->io.jobRunning);
        QCOMPARE(rig.ctx->reply_timeout, timeout);
        QCOMPARE(rig.panel.calls.last(), QStringLiteral("enable:1"));
    }
};

QTEST_GUILESS_MAIN(TestVerifyJob)
#include "test_verify_job.moc"
