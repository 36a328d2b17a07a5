// The window's controls: the menu, the groups with their widgets under the
// form's names, the command column, the status bar, and the network check box
// kept on its group's frame.
#include "ui/main_window.h"

#include "boot/loader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Widths of the status-bar panels: box type, unused, transfer figures.
constexpr int kPanelWidths[3] = {120, 0, 100};
// The log area keeps at least the size the operators know.
constexpr int kMemoMinWidth = 377;
constexpr int kMemoMinHeight = 217;
constexpr int kUseNetIndent = 8;   // the check box sits this far into the frame

// The serial ports of the machine, sorted as text.
QStringList serialPortNames()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    names.sort();
    return names;
}

QPushButton *commandButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // A hidden model button keeps its place, so the column does not jump.
    QSizePolicy p = b->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    b->setSizePolicy(p);
    return b;
}

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

void TForm1::buildMenu()
{
    Menu1 = named(menuBar(), "Menu1");
    Datei1 = named(Menu1->addMenu(QStringLiteral("&File")), "Datei1");
    // Offered whenever File is: the records stay there between connections.
    OpenLogFolder1 = named(Datei1->addAction(QStringLiteral("Open log folder")), "OpenLogFolder1");
    Exit1 = named(Datei1->addAction(QStringLiteral("E&xit")), "Exit1");
    Language1 = named(Menu1->addMenu(QStringLiteral("&Language")), "Language1");
    English1 = named(Language1->addAction(QStringLiteral("English")), "English1");
    German1 = named(Language1->addAction(QStringLiteral("German")), "German1");
    English1->setCheckable(true);
    German1->setCheckable(true);
    English1->setChecked(true);
    // Off at every start and never stored: a full flash is the default.
    Options1 = named(Menu1->addMenu(QStringLiteral("Options")), "Options1");
    ChangedOnly1 = named(Options1->addAction(QStringLiteral("Flash only changed blocks")), "ChangedOnly1");
    ChangedOnly1->setCheckable(true);
    ChangedOnly1->setChecked(false);
    // Offered once a box that can checksum its flash is attached.
    VerifyFlash1 = named(Options1->addAction(QStringLiteral("Verify flash against image...")), "VerifyFlash1");
    VerifyFlash1->setEnabled(false);
}

void TForm1::buildControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *central = new QWidget(this);
    setCentralWidget(central);

    // Serial group: the port chooser.
    GB_Serial = named(new QGroupBox(QStringLiteral(" Serial "), central), "GB_Serial");
    Label3 = named(new QLabel(QStringLiteral(" Port:"), GB_Serial), "Label3");
    ComComboBox1 = named(new QComboBox(GB_Serial), "ComComboBox1");
    ComComboBox1->addItems(serialPortNames());
    ComComboBox1->setMinimumContentsLength(8);
    ComComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *serialRow = new QHBoxLayout(GB_Serial);
    serialRow->addWidget(Label3);
    serialRow->addWidget(ComComboBox1);
    serialRow->addStretch();

    // Network group, titled by the check box drawn over its top edge.
    GB_Network = named(new QGroupBox(central), "GB_Network");
    CB_UseNet = named(new QCheckBox(QStringLiteral("Use Network"), central), "CB_UseNet");
    CB_UseNet->setAutoFillBackground(true);
    Label1 = named(new QLabel(QStringLiteral("Local IP (PC):"), GB_Network), "Label1");
    PcIP = named(new QLineEdit(GB_Network), "PcIP");
    Label2 = named(new QLabel(QStringLiteral("Remote IP (Box):"), GB_Network), "Label2");
    BoxIP = named(new QLineEdit(GB_Network), "BoxIP");
    Label6 = named(new QLabel(QStringLiteral("select one:"), GB_Network), "Label6");
    CBox_IPs = named(new QComboBox(GB_Network), "CBox_IPs");
    const int ipWidth = fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16;
    PcIP->setMinimumWidth(ipWidth);
    BoxIP->setMinimumWidth(ipWidth);
    CBox_IPs->setMinimumWidth(ipWidth + 24);
    auto *netGrid = new QGridLayout(GB_Network);
    netGrid->setContentsMargins(9, CB_UseNet->sizeHint().height() / 2 + 6, 9, 9);
    netGrid->addWidget(Label1, 0, 0);
    netGrid->addWidget(PcIP, 0, 1);
    netGrid->addWidget(Label6, 0, 2, Qt::AlignRight);
    netGrid->addWidget(CBox_IPs, 0, 3);
    netGrid->addWidget(Label2, 1, 0);
    netGrid->addWidget(BoxIP, 1, 1);
    netGrid->setColumnStretch(2, 1);
    GB_Network->installEventFilter(this);

    // Progress group: job progress and the status line.
    GroupBox3 = named(new QGroupBox(QStringLiteral(" Progress "), central), "GroupBox3");
    Label4 = named(new QLabel(QStringLiteral("Job:"), GroupBox3), "Label4");
    PB_Progress = named(new QProgressBar(GroupBox3), "PB_Progress");
    PB_Progress->setRange(0, 100);
    PB_Progress->setValue(0);
    PB_Progress->setTextVisible(false);
    Label5 = named(new QLabel(QStringLiteral("Status:"), GroupBox3), "Label5");
    Lb_Status = named(new QLabel(GroupBox3), "Lb_Status");
    Lb_Status->setAlignment(Qt::AlignCenter);
    Lb_Status->setMinimumHeight(fontMetrics().height() + 4);
    Lb_Status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *progressGrid = new QGridLayout(GroupBox3);
    progressGrid->addWidget(Label4, 0, 0);
    progressGrid->addWidget(PB_Progress, 0, 1);
    progressGrid->addWidget(Label5, 1, 0);
    progressGrid->addWidget(Lb_Status, 1, 1);
    progressGrid->setColumnStretch(1, 1);

    // Log group: the memo fills the lower left.
    GroupBox4 = named(new QGroupBox(QStringLiteral(" Log: "), central), "GroupBox4");
    Memo = named(new QPlainTextEdit(GroupBox4), "Memo");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setMinimumSize(kMemoMinWidth, kMemoMinHeight);
    auto *logBox = new QVBoxLayout(GroupBox4);
    logBox->setContentsMargins(2, 2, 2, 2);
    logBox->addWidget(Memo);

    // Command column on the right, the buttons at the places operators know.
    GroupBox2 = named(new QGroupBox(QStringLiteral("Command"), central), "GroupBox2");
    Bt_StartStop = commandButton("Bt_StartStop", QStringLiteral("Connect"), GroupBox2);
    Bt_Ping = commandButton("Bt_Ping", QStringLiteral("Ping"), GroupBox2);
    Bt_FlashErase = commandButton("Bt_FlashErase", QStringLiteral("Flash Erase"), GroupBox2);
    Bt_Flash = commandButton("Bt_Flash", QStringLiteral("Flash"), GroupBox2);
    Bt_Flash2ndStage = commandButton("Bt_Flash2ndStage", QStringLiteral("Flash 2.Stage"), GroupBox2);
    Bt_Backup = commandButton("Bt_Backup", QStringLiteral("Backup"), GroupBox2);
    Bt_Exit = commandButton("Bt_Exit", QStringLiteral("Exit"), GroupBox2);
    for (QPushButton *b : {Bt_Ping, Bt_FlashErase, Bt_Flash, Bt_Flash2ndStage, Bt_Backup})
        b->setEnabled(false);
    for (QPushButton *b : {Bt_FlashErase, Bt_Flash2ndStage, Bt_Backup})
        b->setVisible(false);
    auto *commands = new QVBoxLayout(GroupBox2);
    commands->addWidget(Bt_StartStop);
    commands->addSpacing(32);
    commands->addWidget(Bt_Ping);
    commands->addSpacing(32);
    commands->addWidget(Bt_FlashErase);
    commands->addSpacing(8);
    commands->addWidget(Bt_Flash);
    commands->addSpacing(8);
    commands->addWidget(Bt_Flash2ndStage);
    commands->addWidget(Bt_Backup);
    commands->addStretch();
    commands->addWidget(Bt_Exit);

    auto *left = new QVBoxLayout;
    left->addWidget(GB_Serial);
    left->addSpacing(CB_UseNet->sizeHint().height() / 2);
    left->addWidget(GB_Network);
    left->addWidget(GroupBox3);
    left->addWidget(GroupBox4, 1);
    auto *columns = new QHBoxLayout(central);
    columns->addLayout(left, 1);
    columns->addWidget(GroupBox2);
    // Fixed size: the window follows its captions, the operator does not resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i));
        m_panels[i]->setMinimumWidth(kPanelWidths[i]);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar1->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    m_panels[1]->setVisible(kPanelWidths[1] > 0);

    Dl_Open1 = QLatin1String(kFilterBeforeRecognition);
    DL_Save1 = Dl_Open1;
    move(189, 102);
    Bt_StartStop->setFocus();
}

// The check box is no child of the group box (it stays usable when the group is
// disabled); it follows the group's top edge wherever the layout puts it.
void TForm1::placeUseNetOnFrame()
{
    CB_UseNet->adjustSize();
    const QPoint at = GB_Network->pos() + QPoint(kUseNetIndent, -CB_UseNet->height() / 2);
    CB_UseNet->move(at);
    CB_UseNet->raise();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GB_Network && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeUseNetOnFrame();
    return QMainWindow::eventFilter(watched, event);
}
