// Frames and builders byte for byte, the checksum, CRC-32 against zlib, the
// dotted-quad parser and the protocol log's rules.
#include "common/recorder_panel.h"
#include "link/crc32.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <functional>
#include <memory>
#include <zlib.h>

namespace {
using Builder = std::function<int(kx_context *, uint8_t *, int)>;
// Lowercase hex with a space between bytes, the same form as the rows' expected strings, so a
// mismatch shows byte by byte.
QByteArray hexOf(const uint8_t *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n).toHex(' '); }
// Regular-expression fragment for a time stamp with milliseconds and its trailing space; the log
// patterns prepend it wherever a line must start stamped.
const QString kStamp = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
}
// Registers the std::function type with Qt's meta-type system so that builders can travel through
// QTest data columns.
Q_DECLARE_METATYPE(Builder)

class TestLinkFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<kx_context> ctx;

private slots:
    // Qt Test runs init before every test function, so each case starts from a fresh context with
    // the log silent.
    void init()
    {
        ctx = std::make_unique<kx_context>();
        kxtest_init(ctx.get());
        DebugLevel = 0;
        // The operator-line time format is global state that stamped log lines switch to
        // milliseconds; resetting it here lets dumpPiecesAndTimeFormat expect whole seconds at its
        // start whatever ran before.
        resetTimeFormat();
    }

    // Each builder with the exact size of its frame; the rows give the whole frame.
    void builders_data()
    {
        QTest::addColumn<Builder>("build");
        QTest::addColumn<QByteArray>("expected");
        // Layout: 4b 58 header, 00 07 total length, 04 opcode, 01 sequence number, 11 checksum;
        // 4b^58^00^07^04^01 is 0x11, so the checksum brings the XOR of all bytes to 0.
        QTest::newRow("nop seq 1") << Builder([](kx_context *c, uint8_t *f, int n) { return kxtest_build_nop(c, f, n); })
                                   << QByteArray("4b 58 00 07 04 01 11");
        // The fifth byte is the acknowledged number 5, not a fresh outgoing one, and 31337 follows
        // as 00 00 7a 69, big-endian.
        QTest::newRow("ack 5 31337") << Builder([](kx_context *c, uint8_t *f, int n) { return kxtest_build_ack(c, f, n, 5, 31337); })
                                     << QByteArray("4b 58 00 0b 03 05 00 00 7a 69 0d");
        QTest::newRow("attach") << Builder([](kx_context *c, uint8_t *f, int n) {
            // The attach frame carries 115200 as three bytes (01 c2 00), then these six hardware
            // bytes, the box address and the PC address, 24 bytes in all; its sequence byte is 00
            // where a fresh nop gets 01.
            const uint8_t hw[] = {0x02, 0x4B, 0x7D, 0x00, 0x00, 0xFF}, box[] = {192, 168, 0, 100}, pc[] = {192, 168, 0, 1};
            memcpy(c->hwaddr, hw, 6); memcpy(c->box_ip, box, 4); memcpy(c->server_ip, pc, 4);
            return kxtest_build_attach(c, f, n);
        }) << QByteArray("4b 58 00 18 01 00 01 c2 00 02 4b 7d 00 00 ff c0 a8 00 64 c0 a8 00 01 67");
        QTest::newRow("flashlock clear") << Builder([](kx_context *c, uint8_t *f, int n) {
            // Encoded as 00 for the first argument, 7f 80 00 00 for the value and 00 00 00 01 for
            // the last, each multi-byte field big-endian.
            return kxtest_build_flashlock(c, f, n, 0, int32_t(0x7F800000), 1);
        }) << QByteArray("4b 58 00 10 0a 01 00 7f 80 00 00 00 00 00 01 f6");
        QTest::newRow("flashcopy flash before ram") << Builder([](kx_context *c, uint8_t *f, int n) {
            // The three arguments appear in call order as 4-byte fields: 00 00 10 00, 00 00 20 00,
            // 00 00 03 00.
            return kxtest_build_flashcopy(c, f, n, 0x1000, 0x2000, 0x300);
        }) << QByteArray("4b 58 00 13 09 01 00 00 10 00 00 00 20 00 00 00 03 00 3b");
        QTest::newRow("download") << Builder([](kx_context *c, uint8_t *f, int n) { return kxtest_build_download(c, f, n, 0x10, 0x20); })
                                  << QByteArray("4b 58 00 0f 06 01 00 00 00 10 00 00 00 20 2b");
        QTest::newRow("calccrc32") << Builder([](kx_context *c, uint8_t *f, int n) { return kxtest_build_calccrc32(c, f, n, 0x10, 0x20); })
                                   << QByteArray("4b 58 00 0f 07 01 00 00 00 10 00 00 00 20 2a");
        // -1 is written as ff ff ff ff, its two's-complement bytes.
        QTest::newRow("flasherase") << Builder([](kx_context *c, uint8_t *f, int n) { return kxtest_build_flasherase(c, f, n, -1, 0x20); })
                                    << QByteArray("4b 58 00 0f 08 01 ff ff ff ff 00 00 00 20 35");
        QTest::newRow("upload 3 bytes") << Builder([](kx_context *c, uint8_t *f, int n) {
            const uint8_t data[] = {1, 2, 3};
            // Fourteen bytes of header, address and count, then the data, then the checksum: 14 +
            // 3 + 1 gives the length 0x12.
            return kxtest_build_upload(c, f, n, 0x20, data, 3);
        }) << QByteArray("4b 58 00 12 05 01 00 00 00 20 00 00 00 03 01 02 03 26");
    }
    // Every frame ends in the checksum that makes the XOR of all bytes 0.
    void builders()
    {
        QFETCH(Builder, build);
        QFETCH(QByteArray, expected);
        // fromHex skips the spaces, so the row's byte count is the frame size the builder is given
        // exactly.
        const int size = int(QByteArray::fromHex(expected).size());
        uint8_t frame[KX_SMALL_FRAME];
        const int length = build(ctx.get(), frame, size);
        QCOMPARE(length, size);
        // The frame's own length field has to agree with the returned length.
        QCOMPARE(kxtest_length(frame), size);
        QCOMPARE(kxtest_checksum(frame), uint8_t(0));
        QCOMPARE(hexOf(frame, length), expected);
    }

    // One byte short: nothing is built, nothing written past the buffer, the
    // sequence number is not used up, the log says why, and the request
    // engine sends nothing from that buffer.
    void buildersRefuseShortBuffers_data() { builders_data(); }
    void buildersRefuseShortBuffers()
    {
        QFETCH(Builder, build);
        QFETCH(QByteArray, expected);
        RecorderPanel panel;
        ctx->io.panel = &panel;
        DebugLevel = 1;
        // One byte less than the frame needs, which each builder must refuse.
        const int size = int(QByteArray::fromHex(expected).size()) - 1;
        uint8_t frame[KX_SMALL_FRAME];
        // Filled with 0xEE so any byte written past the allowed size is detectable afterwards.
        std::fill(frame, frame + sizeof frame, uint8_t(0xEE));
        const uint8_t seqBefore = ctx->seq_out;
        QCOMPARE(build(ctx.get(), frame, size), 0);
        QVERIFY(std::all_of(frame + size, frame + sizeof frame, [](uint8_t b) { return b == 0xEE; }));
        QCOMPARE(ctx->seq_out, seqBefore);
        QVERIFY2(panel.log.contains(QStringLiteral("server: cannot build opcode")), qPrintable(panel.log));
        // The refused buffer goes to the request engine, which returns -1 and logs that it read a
        // length of 0.
        QCOMPARE(kxtest_request(ctx.get(), frame, size, 0), -1);
        QVERIFY2(panel.log.contains(QStringLiteral("server: not sending a frame of length 0")), qPrintable(panel.log));
    }

    void uploadWithNegativeCountOrTooLong()
    {
        // Fifteen bytes of overhead around the data: one data byte more than KX_FRAME_MAX - 15 is
        // refused even though the buffer still has room, and a negative count is refused outright.
        std::vector<uint8_t> data(KX_FRAME_MAX), frame(KX_FRAME_MAX + 16, 0xEE);
        QCOMPARE(kxtest_build_upload(ctx.get(), frame.data(), int(frame.size()), 0, data.data(), -1), 0);
        QCOMPARE(kxtest_build_upload(ctx.get(), frame.data(), int(frame.size()), 0, data.data(), KX_FRAME_MAX - 14), 0);
        QCOMPARE(kxtest_build_upload(ctx.get(), frame.data(), int(frame.size()), 0, data.data(), KX_FRAME_MAX - 15),
                 KX_FRAME_MAX);
    }

    void uploadFrameOf1024Bytes()
    {
        // 1024 + 15 bytes of overhead gives 1039, written as 04 0f in the length field.
        std::vector<uint8_t> data(1024), frame(1024 + 15);
        // i * 7 truncated to a byte gives a varying pattern, so data copied to the wrong offset
        // would not compare equal.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7);
        QCOMPARE(kxtest_build_upload(ctx.get(), frame.data(), int(frame.size()), 0x80000000, data.data(), 1024), 1039);
        QCOMPARE(hexOf(frame.data(), 14), QByteArray("4b 58 04 0f 05 01 80 00 00 00 00 00 04 00"));
        QVERIFY(std::equal(data.begin(), data.end(), frame.begin() + 14));
        QCOMPARE(kxtest_checksum(frame.data()), uint8_t(0));
    }

    void sequenceNumbers()
    {
        uint8_t f[KX_SMALL_FRAME];
        // The outgoing number is incremented before use: a fresh context gives 1, and 254 gives
        // 255 and then wraps to 0.
        kxtest_build_nop(ctx.get(), f, sizeof f);
        QCOMPARE(f[5], uint8_t(1));
        ctx->seq_out = 254;
        kxtest_build_nop(ctx.get(), f, sizeof f);
        QCOMPARE(f[5], uint8_t(255));
        kxtest_build_nop(ctx.get(), f, sizeof f);
        QCOMPARE(f[5], uint8_t(0));
        // An ack carries the peer's number and leaves seq_out alone.
        kxtest_build_ack(ctx.get(), f, sizeof f, 9, 0);
        QCOMPARE(ctx->seq_out, uint8_t(0));
        ctx->seq_in = 7;
        // Building the attach sets seq_acked to 255 and seq_in to 0, here from 7.
        kxtest_build_attach(ctx.get(), f, sizeof f);
        QCOMPARE(ctx->seq_out, uint8_t(0));
        QCOMPARE(ctx->seq_acked, uint8_t(255));
        QCOMPARE(ctx->seq_in, uint8_t(0));
    }

    void everySingleBitFlipIsDetected()
    {
        uint8_t f[KX_SMALL_FRAME];
        // -2 and 0x7FFF put both all-ones and mixed bytes into the summed fields.
        const int length = kxtest_build_flashcopy(ctx.get(), f, sizeof f, 0x12345678, -2, 0x7FFF);
        for (int i = 4; i < length; ++i)   // the length bytes decide how much is summed
            for (int bit = 0; bit < 8; ++bit) {
                f[i] ^= uint8_t(1 << bit);
                QVERIFY2(kxtest_checksum(f) != 0, qPrintable(QStringLiteral("byte %1 bit %2").arg(i).arg(bit)));
                f[i] ^= uint8_t(1 << bit);
            }
        // The two header bytes are covered too: flipping any of their bits also breaks the zero
        // XOR.
        for (int i = 0; i < 2; ++i)
            for (int bit = 0; bit < 8; ++bit) {
                f[i] ^= uint8_t(1 << bit);
                QVERIFY(kxtest_checksum(f) != 0);
                f[i] ^= uint8_t(1 << bit);
            }
    }

    void bytesAndFields()
    {
        // The second argument counts bytes from 1 at the lowest: 115200 is 0x0001C200, so byte 3
        // is 01, byte 2 is C2 and byte 1 is 00; 2048 is 0x800, so byte 2 is 08.
        QCOMPARE(kxtest_byte(115200, 3), uint8_t(0x01));
        QCOMPARE(kxtest_byte(115200, 2), uint8_t(0xC2));
        QCOMPARE(kxtest_byte(115200, 1), uint8_t(0x00));
        QCOMPARE(kxtest_byte(-1, 4), uint8_t(0xFF));
        QCOMPARE(kxtest_byte(2048, 2), uint8_t(0x08));
        for (int32_t v : {0, 1, -1, 31337, INT32_MIN, INT32_MAX, -123456}) {
            // Bytes 4 to 1 in this order are big-endian, and kxtest_get32 must read them back as
            // the same signed value, INT32_MIN and INT32_MAX included.
            const uint8_t b[4] = {kxtest_byte(v, 4), kxtest_byte(v, 3), kxtest_byte(v, 2), kxtest_byte(v, 1)};
            QCOMPARE(kxtest_get32(b), v);
        }
    }

    void crcVectors_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("crc");
        // Crc32Update returns the register without the final inversion: the standard CRC-32 check
        // value 0xCBF43926 of "123456789" appears inverted as 0x340BC6D9, and empty input returns
        // the starting value unchanged.
        QTest::newRow("123456789") << QByteArray("123456789") << 0x340BC6D9u;
        QTest::newRow("abc") << QByteArray("abc") << 0xCADBBE3Du;
        QTest::newRow("empty") << QByteArray() << 0xFFFFFFFFu;
    }
    void crcVectors()
    {
        QFETCH(QByteArray, data);
        QFETCH(uint, crc);
        // The count is a uint16_t, so at most 65535 bytes go in one call.
        QCOMPARE(Crc32Update(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(data.constData()), uint16_t(data.size())), crc);
        QCOMPARE(crc32Of(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())), crc);
    }

    // Chunking, odd lengths and odd starting addresses all agree with zlib.
    void crcAgreesWithZlib()
    {
        std::vector<uint8_t> data(100000);
        QRandomGenerator rng(1234);
        for (auto &b : data)
            b = uint8_t(rng.generate());
        uint32_t chunked = 0xFFFFFFFFu;
        size_t pos = 0;
        // 3 × 32768 + 1696 = 100000; each chunk continues from the previous register, and the
        // result must equal one pass over all the data.
        for (uint16_t n : {32768, 32768, 32768, 1696}) {
            chunked = Crc32Update(chunked, data.data() + pos, n);
            pos += n;
        }
        // zlib's crc32 with seed 0 applies the final inversion, hence the ~ on the zlib side of
        // each comparison.
        const uint32_t zlibCrc = uint32_t(crc32(0, data.data(), uInt(data.size())));
        QCOMPARE(chunked, ~zlibCrc);
        QCOMPARE(crc32Of(data.data(), data.size()), ~zlibCrc);
        for (int i = 0; i < 200; ++i) {
            // Random starts below 64 and lengths below 3000 exercise unaligned and
            // arbitrary-length runs.
            const size_t start = rng.bounded(64), length = rng.bounded(3000);
            QCOMPARE(Crc32Update(0xFFFFFFFFu, data.data() + start, uint16_t(length)),
                     ~uint32_t(crc32(0, data.data() + start, uInt(length))));
        }
    }

    // The word-parallel path against zlib where it hands over: every length up to
    // three 40-byte rounds at every alignment within a word, runs continued from
    // a mid-stream value at split points off the word grid, and the largest count.
    void crcLaneBoundaries()
    {
        // Eight spare bytes let a 65535-byte run start at offset 5 without leaving the buffer.
        std::vector<uint8_t> data(65535 + 8);
        QRandomGenerator rng(99);
        for (auto &b : data)
            b = uint8_t(rng.generate());
        const auto zlibOf = [&](size_t start, size_t length) {
            return ~uint32_t(crc32(0, data.data() + start, uInt(length)));
        };
        // Lengths 0 to 128 cover three 40-byte rounds plus every remainder, at each start offset 0
        // to 7.
        for (size_t start = 0; start < 8; ++start)
            for (size_t length = 0; length <= 128; ++length)
                QCOMPARE(Crc32Update(0xFFFFFFFFu, data.data() + start, uint16_t(length)), zlibOf(start, length));
        for (uint16_t split : {1, 7, 39, 40, 41, 83}) {
            const uint32_t head = Crc32Update(0xFFFFFFFFu, data.data() + 3, split);
            // The head's register is the mid-stream value; continuing from it over the rest must
            // match one zlib pass over 300 bytes from offset 3.
            QCOMPARE(Crc32Update(head, data.data() + 3 + split, uint16_t(300 - split)), zlibOf(3, 300));
        }
        QCOMPARE(Crc32Update(0xFFFFFFFFu, data.data() + 5, 65535), zlibOf(5, 65535));
    }

    void parseIp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rc");
        // The octets are written as they are parsed, so on failure the ones before the bad part
        // stay written and the rest keep aa.
        QTest::addColumn<QByteArray>("octets");   // starting from aa aa aa aa
        QTest::newRow("plain") << "192.168.0.1" << 0 << QByteArray("c0 a8 00 01");
        QTest::newRow("three parts") << "1.2.3" << -1 << QByteArray("01 02 aa aa");
        // 300 is 0x12C, and only its low byte 0x2C is stored, with success.
        QTest::newRow("low 8 bits") << "300.1.1.1" << 0 << QByteArray("2c 01 01 01");
        QTest::newRow("text after fourth ignored") << "1.2.3.4.5" << 0 << QByteArray("01 02 03 04");
        QTest::newRow("empty") << "" << -1 << QByteArray("aa aa aa aa");
        QTest::newRow("empty fourth") << "1.2.3." << -1 << QByteArray("01 02 03 aa");
        QTest::newRow("not decimal") << "10.0.x.1" << -1 << QByteArray("0a 00 aa aa");
        QTest::newRow("host name") << "box" << -1 << QByteArray("aa aa aa aa");
        QTest::newRow("empty octet") << "1..2.3" << -1 << QByteArray("01 aa aa aa");
        QTest::newRow("blank inside") << "1.2 .3.4" << -1 << QByteArray("01 aa aa aa");
        QTest::newRow("huge") << "99999999999999999999.1.1.1" << -1 << QByteArray("aa aa aa aa");
        // 010 is read as decimal ten, 0a, not as octal eight.
        QTest::newRow("leading zero is decimal") << "192.168.0.010" << 0 << QByteArray("c0 a8 00 0a");
    }
    void parseIp()
    {
        QFETCH(QString, text);
        QFETCH(int, rc);
        QFETCH(QByteArray, octets);
        uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        QCOMPARE(kxtest_parse_ip(text, out), rc);
        QCOMPARE(hexOf(out, 4), octets);
    }

    void logRules_data()
    {
        QTest::addColumn<int>("debugLevel");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("newline");
        // An empty pattern means the memo must stay empty, i.e. nothing was logged.
        QTest::addColumn<QString>("pattern");   // regular expression for the whole memo
        QTest::newRow("level above threshold") << 0 << 1 << "server: retry  3" << true << "";
        QTest::newRow("time-stamped retry") << 1 << 1 << "server: retry  3" << true << kStamp + "server: retry  3\r\n";
        // Without the newline flag the text is logged with no line end.
        QTest::newRow("client line stamped") << 1 << 1 << "client says hi" << false << kStamp + "client says hi";
        QTest::newRow("no stamp") << 3 << 3 << "checksum error" << true << "checksum error\r\n";
        QTest::newRow("carriage return") << 1 << 1 << "\r" << false << "\r\n";
        // In these rows a bare line feed logs nothing, while a bare carriage return becomes one
        // CRLF.
        QTest::newRow("line feed") << 1 << 1 << "\n" << true << "";
        QTest::newRow("level 0 at 0") << 0 << 0 << "done" << true << "done\r\n";
    }
    void logRules()
    {
        QFETCH(int, debugLevel);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(bool, newline);
        QFETCH(QString, pattern);
        RecorderPanel panel;
        DebugLevel = debugLevel;
        kxtest_log(&panel, level, text, newline);
        // anchoredPattern forces the pattern to match the whole memo, not just part of it.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(panel.log).hasMatch(),
                 qPrintable(panel.log));
    }

    // Pieces of a dump and an empty text with the flag make one stamped line;
    // from then on operator lines carry milliseconds as well.
    void dumpPiecesAndTimeFormat()
    {
        RecorderPanel panel;
        DebugLevel = 3;
        const QRegularExpression seconds(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d erasing flash...$"));
        // Before any dump, operator lines carry whole seconds, which relies on init having reset
        // the time format.
        QVERIFY(seconds.match(logLineText(QStringLiteral("erasing flash..."))).hasMatch());
        kxtest_log(&panel, 3, QStringLiteral("server: REC (0) "), false);
        kxtest_log(&panel, 3, QStringLiteral("4B "), false);
        kxtest_log(&panel, 3, QStringLiteral("58 "), false);
        // The empty text with the newline flag closes the line that the three pieces built up.
        kxtest_log(&panel, 3, QString(), true);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(kStamp + "server: REC \\(0\\) 4B 58 \r\n"))
                     .match(panel.log).hasMatch(), qPrintable(panel.log));
        const QRegularExpression millis(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d erasing flash...$"));
        QVERIFY(millis.match(logLineText(QStringLiteral("erasing flash..."))).hasMatch());
    }
};

// Runs the tests without a GUI application object; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestLinkFrame)
#include "test_link_frame.moc"
