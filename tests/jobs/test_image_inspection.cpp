// Image inspection: the size checks, the blocks the jffs2 scan looks at, and
// the erase range offered after the copy, for NOR and NAND models and before
// any model is known.
#include "common/recorder_panel.h"
#include "jobs/image_file.h"
#include "jobs/image_inspection.h"
#include "jobs/job_frame.h"
#include "link/kxtest.h"

#include <memory>

#include <QtTest>

namespace {
// The field 0x7C0000 bounds the image in the checks below: the row of that size passes, one byte
// more returns TooBig, and no erase range starts at or past it.
constexpr BoxInfo kNor = {-1, -1, -1, -1, 0, 0x800000, 100, 0x7F800000, 0x7C0000, 0x800000, 0x20000};
// The NAND rows accept exactly 0x2000000 bytes, matching the field of that value, and expect no
// jffs2 scan.
constexpr BoxInfo kNand = {0, 0, 0, 0, -1, 0x800000, 0x2000000, 0x7F800000, 0x2000000, 0x800000, 0x20000};
// With every field zero, even a one-byte image is too big.
constexpr BoxInfo kUnknown = {};
using Magics = QList<int>;   // offsets of the jffs2 magic in the image
} // namespace

// QTest::addColumn and QFETCH need these custom types registered as metatypes.
Q_DECLARE_METATYPE(BoxInfo)
Q_DECLARE_METATYPE(FlashResult)

class TestImageInspection : public QObject {
    Q_OBJECT
private slots:
    // Worked rule for rows without a usable magic: the erase starts floor(size/0x20000)+1 blocks
    // into flash, e.g. 0x5A0000 gives block 46, 0x7F800000+0x5C0000 = 0x7FDC0000, and runs to
    // 0x7C0000, size 0x200000.
    void inspect_data()
    {
        QTest::addColumn<BoxInfo>("info");
        QTest::addColumn<int>("size");
        QTest::addColumn<Magics>("magicAt");
        QTest::addColumn<FlashResult>("check");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("eraseStart");   // flash address; 0: not offered
        QTest::addColumn<int>("eraseSize");
        const FlashResult ok = FlashResult::Done;
        // The magic's block starts the range: 0x7F800000+0x600000 = 0x7FE00000, size
        // 0x7C0000-0x600000 = 0x1C0000.
        QTest::newRow("jffs2 at 0x600000") << kNor << 0x620000 << Magics{0x600000} << ok << 49 << 0x7FE00000 << 0x1C0000;
        QTest::newRow("no magic, rest erased") << kNor << 0x5A0000 << Magics{} << ok << 45 << 0x7FDC0000 << 0x200000;
        QTest::newRow("no magic, boundary after the end") << kNor << 0x600000 << Magics{} << ok << 48 << 0x7FE20000 << 0x1A0000;
        QTest::newRow("magic in the unexamined half block") << kNor << 0x610000 << Magics{0x600000} << ok << 48 << 0x7FE20000 << 0x1A0000;
        // A magic other than the one at 0x600000 gets no erase range.
        QTest::newRow("jffs2 elsewhere (0x400000)") << kNor << 0x420000 << Magics{0x400000} << ok << 33 << 0 << 0;
        // floor(0x7B0000/0x20000)+1 = 62 lands exactly on 0x7C0000, so there is nothing left to
        // offer.
        QTest::newRow("image ends in the last block") << kNor << 0x7B0000 << Magics{} << ok << 62 << 0 << 0;
        QTest::newRow("image fills the OS area") << kNor << 0x7C0000 << Magics{} << ok << 62 << 0 << 0;
        QTest::newRow("full image with jffs2") << kNor << 0x7C0000 << Magics{0x600000} << ok << 62 << 0x7FE00000 << 0x1C0000;
        QTest::newRow("one byte too big") << kNor << 0x7C0001 << Magics{} << FlashResult::TooBig << 0 << 0 << 0;
        QTest::newRow("magic in block 0 counts as none") << kNor << 0x5A0000 << Magics{0} << ok << 45 << 0x7FDC0000 << 0x200000;
        // The magic in block 0 stops the scan, so the one at 0x600000 is ignored and the no-magic
        // rule gives 49+1 = block 50, 0x7FE40000.
        QTest::newRow("magic in block 0 ends the scan") << kNor << 0x620000 << Magics{0, 0x600000} << ok << 49 << 0x7FE40000
                                                        << 0x180000;
        // floor(0xFFFF/0x20000)+1 = 1 gives 0x7F820000 with size 0x7C0000-0x20000 = 0x7A0000.
        QTest::newRow("under half a block: no scan") << kNor << 0xFFFF << Magics{0} << ok << 0 << 0x7F820000 << 0x7A0000;
        QTest::newRow("one and a half blocks: two") << kNor << 0x30000 << Magics{0x20000} << ok << 2 << 0 << 0;
        QTest::newRow("empty") << kNor << 0 << Magics{} << FlashResult::Empty << 0 << 0 << 0;
        QTest::newRow("NAND: no scan, 32 MiB fits") << kNand << 0x2000000 << Magics{0x600000} << ok << 0 << 0 << 0;
        QTest::newRow("NAND: one byte too big") << kNand << 0x2000001 << Magics{} << FlashResult::TooBig << 0 << 0 << 0;
        QTest::newRow("no model yet: one byte too big") << kUnknown << 1 << Magics{} << FlashResult::TooBig << 0 << 0 << 0;
    }
    void inspect()
    {
        QFETCH(BoxInfo, info);
        QFETCH(int, size);
        QFETCH(Magics, magicAt);
        QFETCH(FlashResult, check);
        QFETCH(int, blocks);
        QFETCH(int, eraseStart);
        QFETCH(int, eraseSize);

        RecorderPanel panel;
        auto ctx = std::make_unique<kx_context>();
        kxtest_init(ctx.get());
        ctx->io.panel = &panel;
        JobFrame frame(ctx.get(), info);
        // The JobFrame is already built here, so clearing leaves only what checkImageSize itself
        // records.
        panel.calls.clear();
        QCOMPARE(checkImageSize(frame, size), check);
        // A failed size check ends the row before any inspection, so its blocks and erase columns
        // stay 0.
        if (check != FlashResult::Done) {
            const QString text = check == FlashResult::TooBig ? "file to big!" : "file is empty!";
            QCOMPARE(panel.calls, QStringList({"status(norepaint):" + text, "line:" + text}));
            QCOMPARE(frame.message(), text);   // the job's text for its result
            return;
        }
        // A passing size check leaves nothing on the panel.
        QVERIFY(panel.calls.isEmpty());
        // A zero-filled image holds no magic except the two bytes 0x19 0x85 written at each listed
        // offset.
        QByteArray image(size, '\0');
        for (int at : magicAt) {
            image[at] = char(0x19);
            image[at + 1] = char(0x85);
        }
        const ImageInspection r = inspectImage(image, info);
        QCOMPARE(r.imgSize, size);
        QCOMPARE(r.blocksExamined, blocks);
        QCOMPARE(r.eraseStart, eraseStart);
        QCOMPARE(r.eraseSize, eraseSize);
    }

    // The question is asked only when a range is offered, after a line that
    // names the range; otherwise the always-shown log line says why not.
    void questionOrLogLine()
    {
        RecorderPanel panel;
        // The recorded question gets a no, so askEraseAfterCopy must return false even though a
        // range is offered.
        panel.answers = {false};
        ImageInspection offered;
        offered.eraseStart = 0x7FE00000;
        offered.eraseSize = 0x1A0000;
        QVERIFY(!askEraseAfterCopy(&panel, offered));
        QCOMPARE(panel.calls, QStringList({"line:A flash-erase during the process erases 0x1A0000 bytes from flash "
                                           "address 0x7FE00000, after the copy.",
                                           "box:Question:Perform a flash-erase during the process?"}));
        panel.calls.clear();
        // A default ImageInspection offers no range, so the question is never asked and only the
        // log records why.
        QVERIFY(!askEraseAfterCopy(&panel, ImageInspection{}));
        QVERIFY(panel.calls.isEmpty());
        QVERIFY(panel.log.endsWith(" Found no valid jffs2 in image, flash-erase not supported\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestImageInspection)
#include "test_image_inspection.moc"
