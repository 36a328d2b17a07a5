// The program's entry: the application, the main window, the message loop.
//   morvaup [--port PATH]     PATH is offered in the port chooser and selected
//                             (pseudo-terminals and symlinks are not listed by the system)
//   morvaup --help | --version  print without a display
// Hidden, for the pictures in docs/ (scripts/screenshots.sh):
//   --screenshot FILE           saves a picture of the window once shown, then ends
//   --screenshot-attached FILE  clicks Connect, saves a picture once the box is
//                               attached and ready, disconnects and ends
//   --screenshot-question FILE  as attached, then saves a picture of the question
//                               Flash Erase asks and answers No
#include "platform/version.h"
#include "ui/doc_screenshot.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

const char kApplicationName[] = "Universal MorvaUP";

// --help and --version are answered before the window's application exists:
// they print without a display (a terminal over ssh, a package build).
bool onlyPrints(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?" || arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial device path to offer and select."),
                                  QStringLiteral("PATH"));
    // Hidden: tools for the pictures in docs/.
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE"));
    QCommandLineOption screenshotAttached(QStringLiteral("screenshot-attached"), QString(), QStringLiteral("FILE"));
    QCommandLineOption screenshotQuestion(QStringLiteral("screenshot-question"), QString(), QStringLiteral("FILE"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    screenshotAttached.setFlags(QCommandLineOption::HiddenFromHelp);
    screenshotQuestion.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(port);
    parser.addOption(screenshot);
    parser.addOption(screenshotAttached);
    parser.addOption(screenshotQuestion);

    if (onlyPrints(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
        QCoreApplication::setApplicationVersion(QStringLiteral(MORVAUP_FILE_VERSION));
        parser.process(app);   // prints and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1String(kApplicationName));
    QApplication::setApplicationVersion(QStringLiteral(MORVAUP_FILE_VERSION));
    parser.process(app);

    StartOptions options = StartOptions::fromSystem();
    options.extraPort = parser.value(port);
    int rc;
    {
        TForm1 window(options);
        window.show();
        if (parser.isSet(screenshot))
            screenshotWhenShown(window, parser.value(screenshot));
        else if (parser.isSet(screenshotAttached))
            screenshotWhenAttached(window, parser.value(screenshotAttached));
        else if (parser.isSet(screenshotQuestion))
            screenshotOfEraseQuestion(window, parser.value(screenshotQuestion));
        rc = app.exec();
    }   // the window is destroyed here: the settings are saved
    return rc;
}
