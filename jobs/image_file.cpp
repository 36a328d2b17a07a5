// Reading and size-checking an image file before anything is sent.
#include "jobs/image_file.h"

#include "jobs/job_frame.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "link/panel.h"
#include "texts/lang_text.h"

#include <QFile>
#include <QFileInfo>

// Clears *bytes first, so every return other than Ok leaves it empty. The checks run from cheapest
// to costliest: existence, regular file, open, size, then the one read. *reason is set only for
// Unreadable; TooBig and Empty leave it as the caller passed it.
ImageFileStatus readImageFile(const QString &path, qint64 maxSize, QByteArray *bytes, QString *reason)
{
    bytes->clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("the file does not exist");
        return ImageFileStatus::Unreadable;
    }
    // A directory, a pipe or a device could block or never end.
    if (!info.isFile()) {
        *reason = QStringLiteral("not a regular file");
        return ImageFileStatus::Unreadable;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return ImageFileStatus::Unreadable;
    }
    // The size test comes before any read. With maxSize 0x800000, a file of 0x800001 bytes is
    // TooBig and none of its bytes are read. A size exactly equal to maxSize passes.
    const qint64 size = file.size();
    if (size > maxSize)
        return ImageFileStatus::TooBig;
    if (size == 0)
        return ImageFileStatus::Empty;
    *bytes = file.read(size);
    // A short read is Unreadable. The reason is the device's error text only when nothing came
    // back and an error is set; otherwise it is the "read N of M bytes" count. The partial bytes
    // are dropped.
    if (bytes->size() != size) {
        *reason = bytes->isEmpty() && file.error() != QFileDevice::NoError
                      ? file.errorString()
                      : QStringLiteral("read %1 of %2 bytes").arg(bytes->size()).arg(size);
        bytes->clear();
        return ImageFileStatus::Unreadable;
    }
    return ImageFileStatus::Ok;
}

QString imageSizeRefusalText(FlashResult why)
{
    // Any code other than TooBig gets the empty text.
    return why == FlashResult::TooBig ? LangText(58, QStringLiteral("file to big!"))
                                      : LangText(85, QStringLiteral("file is empty!"));
}

namespace {
// Too big or empty: the status line (not repainted) and a log line; the
// job's end steps show its text in an error box.
FlashResult refuseImage(JobFrame &frame, FlashResult why)
{
    const QString text = imageSizeRefusalText(why);
    frame.panel()->SetStatusText(text, false);
    frame.panel()->AddLogLine(text);
    frame.setMessage(text);
    return why;
}
} // namespace

FlashResult checkImageSize(JobFrame &frame, qint64 size)
{
    // This uses the same limit as loadFlashImage, the model's OS area, so an image from memory and
    // one from a file are refused alike.
    if (size > frame.info().KX_FLASHOSSIZE)
        return refuseImage(frame, FlashResult::TooBig);
    if (size == 0)
        return refuseImage(frame, FlashResult::Empty);
    return FlashResult::Done;
}

FlashResult loadFlashImage(JobFrame &frame, const QString &path, QByteArray *bytes)
{
    QString reason;
    // TooBig and Empty go through refuseImage with no box. Unreadable falls out of the switch to
    // the error box below.
    switch (readImageFile(path, frame.info().KX_FLASHOSSIZE, bytes, &reason)) {
    case ImageFileStatus::Ok:
        frame.panel()->imageRead(path, *bytes);
        return FlashResult::Done;
    case ImageFileStatus::TooBig:
        return refuseImage(frame, FlashResult::TooBig);
    case ImageFileStatus::Empty:
        return refuseImage(frame, FlashResult::Empty);
    case ImageFileStatus::Unreadable:
        break;
    }
    // The translated format is filled through UTF-8 copies. The result is kept as the job's
    // message before the box shows it.
    frame.setMessage(QString::asprintf(LangText(91, QStringLiteral("Cannot read the image %s: %s")).toUtf8().constData(),
                                       path.toUtf8().constData(), reason.toUtf8().constData()));
    frame.panel()->messageBox(Panel::MsgKind::Error, frame.message());
    return FlashResult::FileUnreadable;
}

FlashResult chooseAndLoadImage(JobFrame &frame, const ImageChoice &choice, QByteArray *bytes)
{
    // A non-empty choice.path skips the chooser.
    const QString path = choice.path.isEmpty() ? frame.panel()->chooseImageToOpen(choice.filter) : choice.path;
    // The port went away while the dialog was open: nothing more is asked or sent.
    JobResult<FlashResult> lost;
    // This is checked before the empty-path test, so a lost port wins over a cancelled dialog.
    if (frame.lostDuringDialog(&lost))
        return lost.code;
    if (path.isEmpty())
        return FlashResult::Cancelled;
    // The chosen path goes to the protocol log at level 1 before the file is read.
    kxtest_log(frame.panel(), 1, path, true);
    return loadFlashImage(frame, path, bytes);
}
