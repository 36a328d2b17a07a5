// The captions in the operator's language, the Connect/Disconnect button's
// text, the Language menu's two entries, and Qt's own wordings (the message
// boxes' buttons, the file dialogs) in the same language.
#include "ui/main_window.h"

#include "boot/connection.h"
#include "texts/lang_text.h"
#include "texts/qt_translations.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

void TForm1::SetCaptions(int)
{
    useQtTranslations(CurrentLanguage);
    English1->setChecked(CurrentLanguage == QLatin1String("ENG"));
    German1->setChecked(CurrentLanguage == QLatin1String("GER"));
    const QLatin1Char blank(' ');
    // The Language menu is offered while connected when the box went silent;
    // the button must still say what a click does then.
    setStartStopCaption(m_connection && m_connection->connected());
    GB_Serial->setTitle(blank + LangText(35, QStringLiteral("Serial")) + blank);
    Label3->setText(blank + LangText(36, QStringLiteral("Port:")));
    CB_UseNet->setText(LangText(37, QStringLiteral("Use Network ")));
    Label1->setText(LangText(38, QStringLiteral("Local IP (PC):")));
    Label2->setText(LangText(39, QStringLiteral("Remote IP (Box):")));
    Label6->setText(LangText(40, QStringLiteral("select one:")));
    GroupBox3->setTitle(blank + LangText(41, QStringLiteral("Progress")) + blank);
    Label4->setText(LangText(42, QStringLiteral("Akt.:")));
    Label5->setText(LangText(43, QStringLiteral("Status:")));
    Bt_FlashErase->setText(LangText(44, QStringLiteral("Flash Erase")));
    Bt_Flash->setText(LangText(45, QStringLiteral("Flash")));
    Bt_Exit->setText(LangText(46, QStringLiteral("Exit")));
    GroupBox2->setTitle(blank + LangText(47, QStringLiteral("Command")) + blank);
    Datei1->setTitle(LangText(50, QStringLiteral("&File")));
    OpenLogFolder1->setText(LangText(137, QStringLiteral("Open log folder")));
    Exit1->setText(LangText(51, QStringLiteral("E&xit")));
    Language1->setTitle(LangText(52, QStringLiteral("&Language")));
    English1->setText(LangText(53, QStringLiteral("E&nglish")));
    German1->setText(LangText(54, QStringLiteral("G&erman")));
    Options1->setTitle(LangText(87, QStringLiteral("Options")));
    ChangedOnly1->setText(LangText(88, QStringLiteral("Flash only changed blocks")));
    VerifyFlash1->setText(LangText(115, QStringLiteral("Verify flash against image...")));
    placeUseNetOnFrame();
}

void TForm1::English1Click()
{
    CurrentLanguage = QStringLiteral("ENG");
    SetCaptions();
}

void TForm1::German1Click()
{
    CurrentLanguage = QStringLiteral("GER");
    SetCaptions();
}

// The button says what a click does: "Disconnect" while connected.
void TForm1::setStartStopCaption(bool connected)
{
    Bt_StartStop->setText(connected ? LangText(2, QStringLiteral("Disconnect"))
                                    : LangText(1, QStringLiteral("Connect")));
}
