#pragma once
// Shared set-up of the window tests: settings in a temporary folder, a fresh
// window per case, a connection over a pseudo-terminal when a case needs one.

#include "boot/connection.h"
#include "common/link_peer.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

// Keeps the tests off the operator's real settings and data folder (the
// service records of the connections). Call before any QSettings.
inline void useTemporarySettings(QTemporaryDir &dir)
{
    // The test mode's data folder lies in the home folder.
    qputenv("HOME", dir.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

inline QSettings storedSettings() { return QSettings(QStringLiteral("MorvaMultimedia"), QStringLiteral("MorvaUp")); }

// Replaces every stored value by `values` (name -> text).
inline void storeSettings(const QMap<QString, QString> &values)
{
    QSettings s(QStringLiteral("MorvaMultimedia"), QStringLiteral("MorvaUp"));
    s.clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

inline std::unique_ptr<TForm1> makeWindow(const QString &systemLanguage = QStringLiteral("English"),
                                          const QString &port = QString())
{
    StartOptions o;
    o.systemLanguage = systemLanguage;
    o.extraPort = port;
    return std::make_unique<TForm1>(o);
}

// The window on `port` after Connect, once the box is attached; null when the
// status line does not say so within `waitMs`.
inline std::unique_ptr<TForm1> attachedWindow(const QString &port, int waitMs)
{
    auto w = makeWindow(QStringLiteral("English"), port);
    w->show();
    w->Bt_StartStop->click();
    const QString ready = QStringLiteral("Box attached and ready");
    if (!QTest::qWaitFor([&w, &ready] { return w->Lb_Status->text() == ready; }, waitMs))
        return nullptr;
    return w;
}

// Runs the application's message loop as the program does; false when it did
// not end within `waitMs` (a watchdog ends it then, so a case fails instead of hanging).
inline bool messageLoopEnds(int waitMs)
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::quit();
    });
    watchdog.start(waitMs);
    QApplication::exec();
    return !timedOut;
}

// A pseudo-terminal whose slave path the window's port chooser offers, so that
// Connect opens a real serial port.
struct PtyLine {
    LinkPeer peer;
    QString path;
    bool open()
    {
        path = QString::fromStdString(peer.openPty());
        return !path.isEmpty();
    }
};

// The simulated box's trace file in `dir` (its --trace), as text so far.
inline QString simTrace(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QStringLiteral("trace.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Every message box of the window goes to `messages`, then `onMessage` runs
// (when set); a question gets the next of `answers`, Yes when there is none.
inline void recordMessageBoxes(QStringList *messages, std::function<void()> *onMessage, QList<bool> *answers = nullptr)
{
    TForm1::setMessageBoxHook([=](Panel::MsgKind, const QString &text) {
        *messages << text;
        if (*onMessage)
            (*onMessage)();
        return std::optional<bool>(!answers || answers->isEmpty() ? true : answers->takeFirst());
    });
}

// Runs `act` on the next file dialog once it is open.
inline void onFileDialog(const std::function<void(QFileDialog *)> &act)
{
    QTimer::singleShot(0, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return onFileDialog(act);
        act(dialog);
    });
}

// The dialog's answer `path`, as a click on its accept button gives it.
inline void acceptFile(QFileDialog *dialog, const QString &path)
{
    // A dialog open for a while has focused its name field, which selectFile leaves alone.
    if (QWidget *focused = dialog->focusWidget())
        focused->clearFocus();
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
}
