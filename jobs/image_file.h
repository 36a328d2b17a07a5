#pragma once
// Reading an image file for the flash job: size first, then the whole file
// once, so nothing the box receives can come from a file that changes later.

#include "boot/box_info.h"
#include "jobs/flash_result.h"

#include <QByteArray>
#include <QString>

class JobFrame;

enum class ImageFileStatus { Ok, TooBig, Empty, Unreadable };

// Reads the file at `path` whole. A file larger than `maxSize` is refused
// before any byte is read; *reason says why a file is Unreadable (missing,
// not a regular file, no permission, a short read).
ImageFileStatus readImageFile(const QString &path, qint64 maxSize, QByteArray *bytes, QString *reason);

// The operator text of a size refusal: "file to big!" for TooBig, "file is
// empty!" for Empty.
QString imageSizeRefusalText(FlashResult why);

// The size checks of a job on an image, reported to the operator and kept
// as the job's text: too big for the model's OS area ("file to big!"), or
// empty ("file is empty!"). Done when the size is fine.
FlashResult checkImageSize(JobFrame &frame, qint64 size);

// readImageFile against the model's OS area, reported the same way: the
// size texts above, or an error box naming the file and the reason.
FlashResult loadFlashImage(JobFrame &frame, const QString &path, QByteArray *bytes);

// Where a job's image comes from: `path` when it is known already (the
// command line), otherwise the file chooser with the model's `filter`.
struct ImageChoice {
    QString filter;
    QString path;
};

// The image of a job that reads one from a file: the path given or the
// operator's choice, read whole by loadFlashImage. Done with the bytes in
// *bytes; Cancelled when the chooser was cancelled; LinkLost (reported) when
// the port went away while it was open; otherwise loadFlashImage's refusal.
FlashResult chooseAndLoadImage(JobFrame &frame, const ImageChoice &choice, QByteArray *bytes);
