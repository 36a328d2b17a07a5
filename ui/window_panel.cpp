// The operator panel in widgets: the log, the status line, the progress bar,
// the status-bar panels, the message boxes (with the hook tests answer them
// through), the file choosers, and what the engine reads of the controls.
#include "ui/main_window.h"

#include "link/kxtest_log.h"
#include "texts/lang_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

const char kOpenTitle[] = "Select Image to flash";   // the file dialogs' titles are never translated

// The title of a warning box, also of the question before closing during a write.
QString warningTitle() { return LangText(141, QStringLiteral("Warning")); }

TForm1::MessageBoxHook g_messageBoxHook;

} // namespace

void TForm1::setMessageBoxHook(MessageBoxHook hook) { g_messageBoxHook = std::move(hook); }

void TForm1::appendLog(const QString &text)
{
    record(text);
    // "\r\n", a lone "\r" and a lone "\n" each end a line; a pair split across
    // two pieces still counts once.
    QString piece;
    piece.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') && m_pendingCr) {
            m_pendingCr = false;
            continue;
        }
        m_pendingCr = c == QLatin1Char('\r');
        piece += m_pendingCr ? QChar(QLatin1Char('\n')) : c;
    }
    if (piece.isEmpty())
        return;
    QScrollBar *bar = Memo->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor end(Memo->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TForm1::AddLogLine(const QString &text)
{
    // A line of its own, also after a protocol-log piece that left one open.
    const bool lineOpen = Memo->document()->lastBlock().length() > 1;
    appendLog((lineOpen ? QStringLiteral("\r\n") : QString()) + logLineText(text) + QStringLiteral("\r\n"));
}

void TForm1::SetStatusText(const QString &text, bool repaintNow)
{
    recordStatus(text);
    Lb_Status->setText(text);
    if (repaintNow)
        repaint();
}

QString TForm1::statusText() const { return Lb_Status->text(); }

void TForm1::setProgressMax(int max)
{
    // Qt shows a busy bar for an empty range; a maximum of 0 stays an empty bar.
    PB_Progress->setMaximum(qMax(1, max));
    PB_Progress->setProperty("max", max);
}

int TForm1::progressMax() const
{
    const QVariant max = PB_Progress->property("max");
    return max.isValid() ? max.toInt() : PB_Progress->maximum();
}

void TForm1::setProgressPos(int pos)
{
    // Out-of-range positions stop at the ends instead of being ignored.
    PB_Progress->setValue(qBound(0, pos, PB_Progress->maximum()));
}

int TForm1::progressPos() const { return PB_Progress->value(); }

void TForm1::setPanelText(int index, const QString &text)
{
    if (index >= 0 && index < 3)
        m_panels[index]->setText(text);
}

QString TForm1::panelText(int index) const
{
    return index >= 0 && index < 3 ? m_panels[index]->text() : QString();
}

void TForm1::repaint() { QWidget::repaint(); }

void TForm1::clearLog()
{
    Memo->clear();
    m_pendingCr = false;
}

bool TForm1::messageBox(MsgKind kind, const QString &text)
{
    // The operator closed the window during a job: nobody is there to answer.
    if (m_closing)
        return false;
    // Into the record as the command line prints it: the kind, the text, a question's answer.
    static const char *const kRecordPrefixes[] = {"error: ", "warning: ", "", ""};
    recordLine(QLatin1String(kRecordPrefixes[int(kind)]) + text);
    const auto answered = [&](bool yes) {
        if (kind == MsgKind::Question)
            recordLine(yes ? QStringLiteral("answered: yes") : QStringLiteral("answered: no"));
        return yes;
    };
    if (g_messageBoxHook)
        if (const std::optional<bool> answer = g_messageBoxHook(kind, text))
            return answered(*answer);
    static const struct {
        QMessageBox::Icon icon;
        QString (*title)();
    } kinds[] = {
        {QMessageBox::Critical, [] { return LangText(140, QStringLiteral("Error")); }},
        {QMessageBox::Warning, warningTitle},
        {QMessageBox::Information, [] { return LangText(142, QStringLiteral("Information")); }},
        {QMessageBox::Question, [] { return LangText(143, QStringLiteral("Confirm")); }},
    };
    const auto &k = kinds[int(kind)];
    const bool question = kind == MsgKind::Question;
    QMessageBox box(k.icon, k.title(), text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    const int answer = box.exec();
    return answered(question ? answer == QMessageBox::Yes : true);
}

bool TForm1::confirmCloseDuringWrite()
{
    const QString text = LangText(112, QStringLiteral("The flash is being written. Closing the window now leaves "
                                                      "the box unusable."));
    if (g_messageBoxHook)
        if (const std::optional<bool> answer = g_messageBoxHook(MsgKind::Question, text))
            return *answer;
    QMessageBox box(QMessageBox::Warning, warningTitle(), text, QMessageBox::NoButton, this);
    QPushButton *closeAnyway = box.addButton(LangText(113, QStringLiteral("Close anyway")), QMessageBox::DestructiveRole);
    QPushButton *keepWorking = box.addButton(LangText(114, QStringLiteral("Keep working")), QMessageBox::RejectRole);
    box.setDefaultButton(keepWorking);
    box.setEscapeButton(keepWorking);
    box.exec();
    return box.clickedButton() == closeAnyway;
}

QString TForm1::chooseImageToOpen(const QString &filter)
{
    Dl_Open1 = filter;
    // In the folder an image came from last time (a stored setting).
    const QString folder = QFileInfo(m_imageFolder).isDir() ? m_imageFolder : QString();
    QFileDialog dialog(this, QLatin1String(kOpenTitle), folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString path = dialog.selectedFiles().value(0);
    if (!path.isEmpty())
        m_imageFolder = QFileInfo(path).absolutePath();
    return path;
}

// Asks before replacing a file and adds no extension (Qt's defaults); a name
// in a folder that does not exist is refused and the dialog opens again.
QString TForm1::chooseBackupToSave(const QString &filter)
{
    DL_Save1 = filter;
    while (!m_closing) {
        QFileDialog dialog(this, QString(), QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted)
            break;
        const QString path = dialog.selectedFiles().value(0);
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir())
            return path;
        messageBox(MsgKind::Warning,
                   QString::asprintf(LangText(96, QStringLiteral("The folder %s does not exist. Choose an existing folder."))
                                         .toUtf8().constData(),
                                     QDir::toNativeSeparators(folder).toUtf8().constData()));
    }
    return QString();
}

bool TForm1::useNetChecked() const { return CB_UseNet->isChecked(); }
QString TForm1::pcIpText() const { return PcIP->text(); }
QString TForm1::boxIpText() const { return BoxIP->text(); }

QStringList TForm1::localAddresses() const
{
    QStringList list;
    for (int i = 0; i < CBox_IPs->count(); ++i)
        list << CBox_IPs->itemText(i);
    return list;
}

QString TForm1::comPortName() const { return ComComboBox1->currentText(); }

void TForm1::setPingEnabled(bool enabled) { Bt_Ping->setEnabled(enabled); }

void TForm1::connectionChanged(bool connected)
{
    if (connected)
        startRecord();
    else
        endRecord();
    setStartStopCaption(connected);
    Bt_Exit->setEnabled(!connected);
    if (connected) {
        CB_UseNet->setEnabled(false);
        Cb_UseNetClick();
    }
}

void TForm1::terminateApplication() { Bt_ExitClick(); }
