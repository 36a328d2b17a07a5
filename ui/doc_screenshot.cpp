// Pictures of the window for the documentation, taken without an operator.
#include "ui/doc_screenshot.h"

#include "boot/connection.h"
#include "link/kxtest.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

constexpr int kSettleMs = 500;           // the window has been laid out and painted
constexpr int kPollMs = 100;             // how often the status line is looked at
constexpr int kAttachTimeoutMs = 60000;  // power-on to attached is a few seconds; generous under xvfb

void saveAndEnd(TForm1 &window, const QImage &picture, const QString &file)
{
    if (!picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        QCoreApplication::exit(1);
        return;
    }
    window.Bt_ExitClick();
}

} // namespace

void screenshotWhenShown(TForm1 &window, const QString &file)
{
    QTimer::singleShot(kSettleMs, &window, [&window, file] { saveAndEnd(window, window.grab().toImage(), file); });
}

namespace {

// Clicks Connect and calls `then` once the box is attached and ready (and
// painted); ends the program with status 1 when it does not attach in time.
void whenAttached(TForm1 &window, std::function<void()> then)
{
    QTimer::singleShot(kSettleMs, &window, [&window, then] {
        window.Bt_StartStopClick();
        auto *poll = new QTimer(&window);
        const QDeadlineTimer deadline(kAttachTimeoutMs);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, then, poll, deadline] {
            const bool ready = window.connection()->ctx()->io.attachOutcome == AttachOutcome::Ready;
            if (!ready && !deadline.hasExpired())
                return;
            poll->stop();
            if (!ready) {
                std::fprintf(stderr, "the box did not attach within %d ms; status \"%s\"\n", kAttachTimeoutMs,
                             qPrintable(window.statusText()));
                window.Bt_StartStopClick();   // Disconnect
                QCoreApplication::exit(1);
                return;
            }
            // One more pause so that the last log lines and the status are painted.
            QTimer::singleShot(kSettleMs, &window, then);
        });
        poll->start(kPollMs);
    });
}

} // namespace

void screenshotWhenAttached(TForm1 &window, const QString &file)
{
    TForm1::setMessageBoxHook([](Panel::MsgKind, const QString &text) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return std::optional<bool>(false);
    });
    whenAttached(window, [&window, file] {
        const QImage picture = window.grab().toImage();
        window.Bt_StartStopClick();   // Disconnect: the box is switched off
        saveAndEnd(window, picture, file);
    });
}

void screenshotOfEraseQuestion(TForm1 &window, const QString &file)
{
    // The question is shown as the operator sees it; anything else only to stderr.
    TForm1::setMessageBoxHook([](Panel::MsgKind kind, const QString &text) -> std::optional<bool> {
        if (kind == Panel::MsgKind::Question)
            return std::nullopt;
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return false;
    });
    whenAttached(window, [&window, file] {
        // The question's own event loop runs from inside the click: the picture
        // is taken from there, and the answer is No, so nothing is erased.
        QTimer::singleShot(kSettleMs, &window, [&window, file] {
            auto *question = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!question) {
                std::fprintf(stderr, "no question was shown\n");
                QCoreApplication::exit(1);
                return;
            }
            QImage picture = question->grab().toImage();
            question->reject();
            QTimer::singleShot(0, &window, [&window, picture, file] {
                window.Bt_StartStopClick();   // Disconnect: the box is switched off
                saveAndEnd(window, picture, file);
            });
        });
        window.Bt_FlashEraseClick();
    });
}
