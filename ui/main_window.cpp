// The main window: construction and signal wiring, start-up and shut-down,
// the rules that offer commands, the job handlers and closing. The controls,
// the panel, the stored settings and the captions live in window_*.cpp.
#include "ui/main_window.h"

#include "boot/connection.h"
#include "boot/loader.h"
#include "front/job_dispatch.h"
#include "jobs/incremental_flash.h"
#include "jobs/ping_job.h"
#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "platform/local_addresses.h"
#include "platform/version.h"
#include "texts/lang_text.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

bool NetAvailable = false;

namespace {

const char kDesignTitle[] = "Universal MorvaUP";

// The commands offered only for box models that have them.
struct ModelButton {
    QPushButton *TForm1::*button;
    JobKind job;
};
constexpr ModelButton kModelButtons[] = {
    {&TForm1::Bt_FlashErase, JobKind::Erase},
    {&TForm1::Bt_Backup, JobKind::Backup},
    {&TForm1::Bt_Flash2ndStage, JobKind::Restore2ndStage},
};

} // namespace

StartOptions StartOptions::fromSystem()
{
    StartOptions o;
    o.systemLanguage = QLocale::languageToString(QLocale::system().language());
    return o;
}

TForm1::TForm1(const StartOptions &options, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    buildMenu();
    buildControls();
    m_connection = new BoxConnection(this, this);
    connect(Bt_StartStop, &QPushButton::clicked, this, &TForm1::Bt_StartStopClick);
    connect(Bt_Ping, &QPushButton::clicked, this, &TForm1::ButtonPingClick);
    connect(Bt_Flash, &QPushButton::clicked, this, &TForm1::Bt_FlashClick);
    connect(Bt_FlashErase, &QPushButton::clicked, this, &TForm1::Bt_FlashEraseClick);
    connect(Bt_Flash2ndStage, &QPushButton::clicked, this, &TForm1::Bt_Flash2ndClick);
    connect(Bt_Backup, &QPushButton::clicked, this, &TForm1::Bt_BackupClick);
    connect(Bt_Exit, &QPushButton::clicked, this, &TForm1::Bt_ExitClick);
    connect(VerifyFlash1, &QAction::triggered, this, &TForm1::VerifyFlash1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Bt_ExitClick);
    connect(OpenLogFolder1, &QAction::triggered, this, &TForm1::OpenLogFolder1Click);
    connect(English1, &QAction::triggered, this, &TForm1::English1Click);
    connect(German1, &QAction::triggered, this, &TForm1::German1Click);
    connect(CB_UseNet, &QCheckBox::toggled, this, &TForm1::Cb_UseNetClick);
    connect(CBox_IPs, &QComboBox::activated, this, &TForm1::CBox_IPsSelect);
    FormCreate(options);
}

TForm1::~TForm1()
{
    // Closed while connected: the record still gets its footer.
    m_recordEnding = m_record != nullptr;
    finishRecord();
    FormDestroy();
}

// --- start-up and shut-down -----------------------------------------------

void TForm1::FormCreate(const StartOptions &options)
{
    DebugLevel = 0;
    setWindowTitle(QLatin1String(kDesignTitle));
    CurrentLanguage = options.systemLanguage == QLatin1String("German") ? QStringLiteral("GER")
                                                                       : QStringLiteral("ENG");
    LoadSettings();
    // A device path from the command line is what the operator asked for now.
    if (!options.extraPort.isEmpty()) {
        if (ComComboBox1->findText(options.extraPort) < 0)
            ComComboBox1->insertItem(0, options.extraPort);
        ComComboBox1->setCurrentIndex(ComComboBox1->findText(options.extraPort));
    }
    SetCaptions();
    setWindowTitle(QLatin1String(MORVAUP_PRODUCT_NAME) + QLatin1String(" V")
                   + QLatin1String(MORVAUP_FILE_VERSION));

    QStringList addresses;
    NetAvailable = ListLocalAddresses(addresses);
    if (NetAvailable) {
        CBox_IPs->addItems(addresses);
        if (CBox_IPs->count() > 0) {
            CBox_IPs->setCurrentIndex(0);
            if (PcIP->text().isEmpty())
                CBox_IPsSelect();
        }
    }
    Cb_UseNetClick();
    Memo->clear();
}

void TForm1::FormDestroy() { SaveSettings(); }
// --- rules of the window ----------------------------------------------------

void TForm1::EnableButtons(bool enable)
{
    const bool attached = m_connection->ctx()->link_state == KX_LINK_ATTACHED;
    Datei1->menuAction()->setEnabled(enable && !attached);
    Language1->menuAction()->setEnabled(enable && !attached);
    Bt_Ping->setEnabled(enable && attached);
    const BoxInfo &info = m_connection->boxInfo();
    // Also while attached; withdrawn only for a recognised model whose flash
    // the box cannot checksum (its Flash then always writes the whole image).
    const bool recognised = info.recognised();
    Options1->menuAction()->setEnabled(enable);
    ChangedOnly1->setEnabled(enable && (!recognised || incrementalFlashOffered(info)));
    VerifyFlash1->setEnabled(enable && attached && jobOffered(JobKind::Verify, info));
    for (const ModelButton &m : kModelButtons) {
        QPushButton *button = this->*m.button;
        const bool offered = jobOffered(m.job, info);
        button->setVisible(offered);
        if (offered)
            button->setEnabled(enable && attached);
    }
    Bt_Flash->setEnabled(enable && attached);
    if (m_connection->connected()) {
        CB_UseNet->setEnabled(false);
        ComComboBox1->setEnabled(false);
    } else {
        CB_UseNet->setEnabled(enable && NetAvailable);
        ComComboBox1->setEnabled(enable);
    }
    Cb_UseNetClick();
}

void TForm1::Cb_UseNetClick()
{
    const bool on = CB_UseNet->isChecked() && CB_UseNet->isEnabled() && NetAvailable;
    PcIP->setEnabled(on);
    BoxIP->setEnabled(on);
    GB_Network->setEnabled(on);
    CBox_IPs->setEnabled(on);
}

void TForm1::CBox_IPsSelect()
{
    PcIP->setText(CBox_IPs->currentText());
    BoxIP->setText(deriveBoxIp(PcIP->text()));
}

void TForm1::Bt_StartStopClick() { m_connection->Bt_StartStopClick(); }

void TForm1::ButtonPingClick() { doPingJob(m_connection->ctx()); }

// The job handlers: which job a button runs and what its result asks of the
// window come from front/, as for the command line; the jobs report through
// the panel.
void TForm1::runJob(const JobRequest &request)
{
    if (m_jobRunning)
        return;
    m_jobRunning = true;
    recordJobStarted();
    const JobOutcome outcome = runBoxJob(*m_connection, request);
    m_jobRunning = false;
    recordJobEnd(request, outcome);
    switch (outcome.ending.window) {
    case AfterJob::Stay:
        break;
    case AfterJob::CloseConnection:
        // The job has said why, in the log and the status line; both stay,
        // and the window offers Connect.
        if (m_connection->connected()) {
            m_connection->disconnectBox();
            SetStatusText(outcome.message);
        }
        break;
    case AfterJob::EndProgram:
        Bt_ExitClick();
        break;
    }
}

void TForm1::Bt_FlashClick() { runJob({JobKind::Flash, QString(), ChangedOnly1->isChecked(), false}); }

void TForm1::Bt_FlashEraseClick() { runJob({JobKind::Erase, QString(), false, false}); }

void TForm1::Bt_Flash2ndClick() { runJob({JobKind::Restore2ndStage, QString(), false, false}); }

void TForm1::Bt_BackupClick() { runJob({JobKind::Backup, QString(), false, false}); }

// With "Flash only changed blocks" checked, the differing blocks are listed too.
void TForm1::VerifyFlash1Click() { runJob({JobKind::Verify, QString(), false, ChangedOnly1->isChecked()}); }

// Closing the window during a job disconnects: the job's current step fails,
// nothing more is sent, and the program ends once the job has unwound. During
// the write phase that would leave the box unusable, so the operator is asked
// first; keeping on working lets the job finish.
void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_connection->ctx()->io.writePhase && !confirmCloseDuringWrite()) {
        event->ignore();
        return;
    }
    if (m_jobRunning) {
        m_closing = true;
        if (m_connection->connected())
            m_connection->disconnectBox();
    }
    QMainWindow::closeEvent(event);
}

void TForm1::Bt_ExitClick()
{
    QCoreApplication::quit();
    QCoreApplication::processEvents();
}
