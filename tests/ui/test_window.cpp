// The main window with real widgets (offscreen): which commands each state
// offers, the network fields, captions in both languages, the stored settings,
// the start-up order and the feedback channels.
#include "window_fixture.h"

#include "link/kxtest.h"
#include "link/kxtest_log.h"
#include "platform/local_addresses.h"
#include "texts/lang_text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

// "hidden", "off" or "on" for a model button.
QString modelButtonState(const QPushButton *b)
{
    // isHidden is asked, not isVisible: most tests never show the window, so isVisible would be
    // false for every button, while isHidden says whether the button itself was hidden. Being
    // hidden wins over being enabled, so a hidden button that is still enabled reads "hidden".
    if (b->isHidden())
        return QStringLiteral("hidden");
    return b->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
}

// Every caption SetCaptions sets, in one text, for before/after comparisons.
QString allCaptions(const TForm1 &w)
{
    // The order here is the order of the expected strings in captions_data. The last two entries
    // record which language action carries the check mark, so a comparison also catches a wrong
    // tick, for example "ENG checked|-" against "-|GER checked".
    return QStringList{w.Bt_StartStop->text(), w.GB_Serial->title(), w.Label3->text(), w.CB_UseNet->text(),
                       w.Label1->text(), w.Label2->text(), w.Label6->text(), w.GroupBox3->title(),
                       w.Label4->text(), w.Label5->text(), w.Bt_FlashErase->text(), w.Bt_Flash->text(),
                       w.Bt_Exit->text(), w.GroupBox2->title(), w.Datei1->title(), w.Exit1->text(),
                       w.Language1->title(), w.English1->text(), w.German1->text(),
                       w.English1->isChecked() ? "ENG checked" : "-", w.German1->isChecked() ? "GER checked" : "-"}
        .join(QLatin1Char('|'));
}

// Presses `button` of the next modal message box once it is up.
void answerNextBox(QMessageBox::StandardButton button)
{
    // messageBox does not return until its box is closed, so the answer must be queued before the
    // call. A zero timer fires once an event loop turns, and the modal box's own loop is one.
    QTimer::singleShot(0, [button] {
        // There is no active modal widget until the box has been shown, so the cast gives null
        // before then.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // This queues another zero timer, so the lookup repeats on each turn of the loop until
            // the box is up.
            answerNextBox(button);   // not up yet: look again on the next turn
            return;
        }
        // The click ends the box's loop with this button. messageBox turns that into its bool
        // answer, with Yes and OK giving true and No giving false (see messageBoxes_data).
        box->button(button)->click();
    });
}

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows of the slot with the
// same name. init runs before every test, so all tests start from the same settings, language and
// hook.
class TestWindow : public QObject {
    Q_OBJECT
    QTemporaryDir settingsDir;

private slots:
    // This runs once, before any test. The temporary folder belongs to the test object, so it
    // lasts for the whole run and is removed when the object goes.
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        // Every window made later reads and writes its stored settings under this folder.
        useTemporarySettings(settingsDir);
    }
    // init runs before each test function, and for data-driven tests before each row.
    void init()
    {
        // An empty map, so each test starts with no stored settings.
        storeSettings({});
        // Several tests change this global language, and LangText reads it.
        CurrentLanguage = QStringLiteral("ENG");
        // logLinesAndRawPieces shows the time stamps gaining milliseconds after a protocol log
        // line. This puts the format back, so every test starts from the plain one.
        resetTimeFormat();
        // Some tests install hooks that capture locals by reference (shown, asked). Clearing the
        // hook keeps a later test's boxes from calling a lambda whose locals are gone.
        TForm1::setMessageBoxHook({});
    }

    // --- what each state offers -----------------------------------------

    void startStateBeforeEnableButtons()
    {
        // This is a fresh window with nothing connected and nothing stored.
        auto w = makeWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Universal MorvaUp V1.1.0.2"));
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Connect"));
        QVERIFY(w->Bt_StartStop->isEnabled() && w->Bt_Exit->isEnabled());
        QVERIFY(!w->Bt_Ping->isEnabled() && !w->Bt_Flash->isEnabled());
        // The model buttons stay hidden until a connected box reports what it can do.
        for (QPushButton *b : {w->Bt_FlashErase, w->Bt_Backup, w->Bt_Flash2ndStage})
            QCOMPARE(modelButtonState(b), QStringLiteral("hidden"));
        QVERIFY(w->Datei1->menuAction()->isEnabled() && w->Language1->menuAction()->isEnabled());
        QVERIFY(w->ComComboBox1->isEnabled() && w->CB_UseNet->isEnabled());
        QCOMPARE(w->Memo->toPlainText(), QString());
        QCOMPARE(w->statusText(), QString());
        QCOMPARE(w->progressPos(), 0);
        // The status bar has three panels, indices 0 to 2, and all start empty.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->panelText(i), QString());
    }

    // The columns before "expected" are inputs and the rest are results. The rows encode these
    // rules: the menus open only when enable is set and linkState is not 1; Ping and Flash work
    // only when enable is set and linkState is 1. A capability flag of 0 hides its button, and any
    // other value shows it, enabled only when Ping and Flash are. The port choice works only when
    // enable is set and nothing is connected; Use Network needs that and NetAvailable as well.
    void enableButtons_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("linkState");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("canErase");
        QTest::addColumn<int>("canBackup");
        QTest::addColumn<int>("has2nd");
        QTest::addColumn<bool>("netAvailable");
        // expected
        QTest::addColumn<bool>("menus");
        QTest::addColumn<bool>("pingAndFlash");
        QTest::addColumn<QString>("erase");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("useNet");

        // Connected but waiting for the box with enable off: every control is closed and the model
        // buttons are hidden.
        QTest::newRow("waiting for the box") << true << 0 << false << 0 << 0 << 0 << true
                                             << false << false << "hidden" << "hidden" << "hidden" << false << false;
        // -1 is nonzero, so erase and backup show and are on, while the second stage, with flag 0,
        // stays hidden.
        QTest::newRow("box ready, KX4000-like") << true << 1 << true << -1 << -1 << 0 << true
                                                << false << true << "on" << "on" << "hidden" << false << false;
        QTest::newRow("box ready, flag 1 means yes") << true << 1 << true << 0 << 0 << 1 << true
                                                     << false << true << "hidden" << "hidden" << "on" << false << false;
        // The flags are nonzero but enable is off, so the buttons are shown but greyed ("off").
        QTest::newRow("job running") << true << 1 << false << -1 << -1 << -1 << true
                                     << false << false << "off" << "off" << "off" << false << false;
        // The box is silent (linkState 0) with enable on: the menus come back, but Ping, Flash and
        // the model buttons stay off.
        QTest::newRow("box silent") << true << 0 << true << -1 << -1 << -1 << true
                                    << true << false << "off" << "off" << "off" << false << false;
        QTest::newRow("disconnected") << false << -1 << true << 0 << 0 << 0 << true
                                      << true << false << "hidden" << "hidden" << "hidden" << true << true;
        QTest::newRow("disconnected, no network") << false << -1 << true << 0 << 0 << 0 << false
                                                  << true << false << "hidden" << "hidden" << "hidden" << true << false;
        // Not connected but withdrawn: nothing opens, not even the port choice.
        QTest::newRow("not connected, withdrawn") << false << 0 << false << 0 << 0 << 0 << true
                                                  << false << false << "hidden" << "hidden" << "hidden" << false << false;
    }
    void enableButtons()
    {
        QFETCH(bool, connected);
        QFETCH(int, linkState);
        QFETCH(bool, enable);
        QFETCH(int, canErase);
        QFETCH(int, canBackup);
        QFETCH(int, has2nd);
        QFETCH(bool, netAvailable);

        // Connect opens the serial port, so a pseudo-terminal gives it a real device to open
        // without a box.
        PtyLine line;
        QVERIFY2(line.open(), "no pseudo-terminal available");
        auto w = makeWindow(QStringLiteral("English"), line.path);
        BoxConnection *c = w->connection();
        // Only the connected rows click Connect; the others keep the window as it started.
        if (connected) {
            w->Bt_StartStop->click();
            QVERIFY2(c->connected(), "Connect over the pseudo-terminal failed");
        }
        // These are written after the click, so the row's values are the ones EnableButtons reads,
        // whatever Connect itself set.
        NetAvailable = netAvailable;
        c->ctx()->link_state = linkState;
        c->loader()->info.KX_CANERASE = canErase;
        c->loader()->info.KX_CANBACKUP = canBackup;
        c->loader()->info.KX_HAS2NDSTAGE = has2nd;
        w->EnableButtons(enable);

        QTEST(w->Datei1->menuAction()->isEnabled(), "menus");
        QTEST(w->Language1->menuAction()->isEnabled(), "menus");
        QTEST(w->Bt_Ping->isEnabled(), "pingAndFlash");
        QTEST(w->Bt_Flash->isEnabled(), "pingAndFlash");
        QTEST(modelButtonState(w->Bt_FlashErase), "erase");
        QTEST(modelButtonState(w->Bt_Backup), "backup");
        QTEST(modelButtonState(w->Bt_Flash2ndStage), "second");
        QTEST(w->ComComboBox1->isEnabled(), "port");
        QTEST(w->CB_UseNet->isEnabled(), "useNet");
        // Never touched by EnableButtons: Connect/Disconnect stays usable.
        QVERIFY(w->Bt_StartStop->isEnabled());
        // Exit follows the connection, not EnableButtons: it is off for the whole time the window
        // is connected.
        QCOMPARE(w->Bt_Exit->isEnabled(), !connected);
    }

    void connectAndDisconnectShowInTheWindow()
    {
        PtyLine line;
        QVERIFY2(line.open(), "no pseudo-terminal available");
        auto w = makeWindow(QStringLiteral("English"), line.path);
        // This makes the network option usable on any machine running the test.
        NetAvailable = true;
        w->CB_UseNet->setChecked(true);
        // Loopback only: Connect probes the box address with an ICMP echo.
        w->PcIP->setText(QStringLiteral("127.0.0.1"));
        w->BoxIP->setText(QStringLiteral("127.0.0.11"));
        if (!w->localAddresses().contains(w->PcIP->text()))
            w->CBox_IPs->addItem(w->PcIP->text());
        // A loopback address answers the echo but has no box's MAC address:
        // the warning about a foreign device is answered here.
        TForm1::setMessageBoxHook([](Panel::MsgKind, const QString &) { return std::optional<bool>(true); });
        w->AddLogLine(QStringLiteral("old line"));

        w->Bt_StartStop->click();
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Disconnect"));
        QVERIFY(!w->Bt_Exit->isEnabled());
        QVERIFY(!w->CB_UseNet->isEnabled() && !w->PcIP->isEnabled() && !w->GB_Network->isEnabled());
        QVERIFY(!w->Datei1->menuAction()->isEnabled());
        QVERIFY(!w->Memo->toPlainText().contains(QStringLiteral("old line")));

        // Box silent: the Language menu is back, and a new language keeps the
        // button saying what it does.
        w->connection()->ctx()->link_state = 0;
        // With linkState 0, EnableButtons(true) opens the Language menu, as in the "box silent"
        // row, so German can be picked while connected.
        w->EnableButtons(true);
        // The caption changes language but keeps saying Disconnect ("Trennen"), since the window
        // is still connected.
        w->German1->trigger();
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Trennen"));

        CurrentLanguage = QStringLiteral("GER");
        // The second click disconnects. The button returns to Connect in German, Exit, the File
        // menu and the network fields are usable again, and the status text is cleared.
        w->Bt_StartStop->click();
        QCOMPARE(w->Bt_StartStop->text(), QStringLiteral("Verbinden"));
        QVERIFY(w->Bt_Exit->isEnabled() && w->Datei1->menuAction()->isEnabled());
        QVERIFY(w->CB_UseNet->isEnabled() && w->PcIP->isEnabled() && w->CBox_IPs->isEnabled());
        QCOMPARE(w->statusText(), QString());
    }

    // The rows say the network fields open only when the box is ticked, the box is enabled and
    // NetAvailable is set; any one of them false closes all four fields.
    void useNetClick_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("boxEnabled");
        QTest::addColumn<bool>("netAvailable");
        QTest::addColumn<bool>("fields");
        QTest::newRow("ticked") << true << true << true << true;
        QTest::newRow("unticked") << false << true << true << false;
        QTest::newRow("ticked but withdrawn") << true << false << true << false;
        QTest::newRow("ticked, no network") << true << true << false << false;
    }
    void useNetClick()
    {
        QFETCH(bool, checked);
        QFETCH(bool, boxEnabled);
        QFETCH(bool, netAvailable);
        auto w = makeWindow();
        NetAvailable = netAvailable;
        w->CB_UseNet->setEnabled(boxEnabled);
        // The opposite state is set first, so the next call is a real change whatever the box held
        // before.
        w->CB_UseNet->setChecked(!checked);
        w->CB_UseNet->setChecked(checked);   // the click handler follows the box
        // setChecked emits toggled but not clicked, so the click handler is called directly, as a
        // click by the operator would call it.
        w->Cb_UseNetClick();
        QTEST(w->PcIP->isEnabled(), "fields");
        QTEST(w->BoxIP->isEnabled(), "fields");
        QTEST(w->GB_Network->isEnabled(), "fields");
        QTEST(w->CBox_IPs->isEnabled(), "fields");
        QCOMPARE(w->CB_UseNet->isEnabled(), boxEnabled);   // not its own business
    }

    // --- captions -----------------------------------------------------------

    void captions_data()
    {
        // Each expected string follows allCaptions's order. In "unknown code" the wording is
        // English but neither language action is ticked, which gives the closing "-|-".
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ENG") << "ENG"
            << "Connect| Serial | Port:|Use Network |Local IP (PC):|Remote IP (Box):|select one:| Progress |"
               "Akt.:|Status:|Flash Erase|Flash|Exit| Command |&File|E&xit|&Language|E&nglish|G&erman|ENG checked|-";
        QTest::newRow("GER") << "GER"
            << "Verbinden| Serieller Port | Anschl.|Mit Netzwerk|Lokale IP (PC):|Fremd-IP (Box):|lokale IPs:|"
               " Fortschritt |Job:|Status:|Flash löschen|Box flashen|Beenden| Befehl |&Datei|&Beenden|&Sprache|"
               "&Englisch|&Deutsch|-|GER checked";
        QTest::newRow("unknown code") << "FRA"
            << "Connect| Serial | Port:|Use Network |Local IP (PC):|Remote IP (Box):|select one:| Progress |"
               "Akt.:|Status:|Flash Erase|Flash|Exit| Command |&File|E&xit|&Language|E&nglish|G&erman|-|-";
    }
    void captions()
    {
        QFETCH(QString, language);
        // The stored code is set, and the window is made with a German system language, so the
        // rows show that the stored code decides. FRA is kept as the current language, and every
        // text falls back to English.
        storeSettings({{QStringLiteral("Language"), language}});
        auto w = makeWindow(QStringLiteral("German"));
        QCOMPARE(CurrentLanguage, language);
        QTEST(allCaptions(*w), "expected");
        // Not translated.
        QCOMPARE(w->Bt_Ping->text(), QStringLiteral("Ping"));
        QCOMPARE(w->Bt_Flash2ndStage->text(), QStringLiteral("Flash 2.Stage"));
        QCOMPARE(w->Bt_Backup->text(), QStringLiteral("Backup"));
        QCOMPARE(w->GroupBox4->title(), QStringLiteral(" Log: "));
    }

    void switchingLanguageBackAndForth()
    {
        auto w = makeWindow();
        const QString english = allCaptions(*w);
        w->SetStatusText(QStringLiteral("kept"));
        w->German1->trigger();
        QCOMPARE(CurrentLanguage, QStringLiteral("GER"));
        QCOMPARE(w->Label4->text(), QStringLiteral("Job:"));
        QVERIFY(w->German1->isChecked() && !w->English1->isChecked());
        QCOMPARE(w->statusText(), QStringLiteral("kept"));
        w->English1->trigger();
        // After switching back, every caption and tick is exactly as before the round trip.
        QCOMPARE(allCaptions(*w), english);
        // Picked, not stored yet: the store happens when the window goes.
        QCOMPARE(storedSettings().value(QStringLiteral("Language")).toString(), QString());
    }

    // Every caption fits its control in both languages, model buttons included.
    void noCaptionClipped_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("ENG") << "ENG";
        QTest::newRow("GER") << "GER";
    }
    void noCaptionClipped()
    {
        QFETCH(QString, language);
        storeSettings({{QStringLiteral("Language"), language}});
        auto w = makeWindow();
        // The model buttons start hidden, and the check below skips invisible widgets, so they are
        // shown to have their captions measured too.
        for (QPushButton *b : {w->Bt_FlashErase, w->Bt_Backup, w->Bt_Flash2ndStage})
            b->setVisible(true);
        // Widths come from the layout, which is only settled once the window is shown and exposed.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const auto widgets = w->findChildren<QWidget *>();
        for (QWidget *c : widgets) {
            const bool captioned = qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c);
            // The status label, hidden widgets and widgets without an object name are not
            // measured.
            if (!captioned || c == w->Lb_Status || !c->isVisible() || c->objectName().isEmpty())
                continue;
            QVERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->objectName()));
        }
        // A group box's minimum size hint includes its title, so this catches a clipped title in
        // either language.
        for (QGroupBox *g : w->findChildren<QGroupBox *>())
            QVERIFY2(g->width() >= g->minimumSizeHint().width(), qPrintable(g->objectName()));
    }

    // --- stored settings ----------------------------------------------------

    void settingsRoundTrip()
    {
        {
            // The inner scope ends the window's life, and that is when the settings are stored
            // (see switchingLanguageBackAndForth).
            auto w = makeWindow(QStringLiteral("English"), QStringLiteral("/dev/ttyTEST"));
            w->CB_UseNet->setChecked(true);
            w->PcIP->setText(QStringLiteral("10.9.8.7"));
            w->BoxIP->clear();   // emptied by the operator
            w->German1->trigger();
        }
        QSettings s = storedSettings();
        QCOMPARE(s.value(QStringLiteral("ComPort")).toString(), QStringLiteral("/dev/ttyTEST"));
        // The flag is stored as the word "True", the only spelling useNetworkOnlyForTrue accepts
        // when it is read back.
        QCOMPARE(s.value(QStringLiteral("UseNetwork")).toString(), QStringLiteral("True"));
        QCOMPARE(s.value(QStringLiteral("PCIP")).toString(), QStringLiteral("10.9.8.7"));
        QVERIFY(s.contains(QStringLiteral("BoxIP")));
        QCOMPARE(s.value(QStringLiteral("BoxIP")).toString(), QString());
        QCOMPARE(s.value(QStringLiteral("Language")).toString(), QStringLiteral("GER"));

        auto again = makeWindow(QStringLiteral("English"));
        QVERIFY(again->CB_UseNet->isChecked());
        QCOMPARE(again->PcIP->text(), QStringLiteral("10.9.8.7"));
        QCOMPARE(again->BoxIP->text(), QString());   // stored PC address: nothing derived
        // German was picked in the first window, so this window starts German even on an English
        // system.
        QCOMPARE(again->Bt_StartStop->text(), QStringLiteral("Verbinden"));
    }

    // The image dialog opens in the folder its last image came from (the
    // sixth stored setting), and the folder of the image taken is stored.
    void imageDialogOpensInTheLastFolder()
    {
        QTemporaryDir stored, taken;
        QVERIFY(stored.isValid() && taken.isValid());
        // Both folders are taken in absolute form, the form in which the dialog's directory is
        // compared.
        const QString storedFolder = QFileInfo(stored.path()).absoluteFilePath();
        const QString takenFolder = QFileInfo(taken.path()).absoluteFilePath();
        const QString image = taken.filePath(QStringLiteral("new.bin"));
        QFile file(image);
        // A real five-byte file, so the dialog has an existing file to accept.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("image") == 5);
        file.close();
        storeSettings({{QStringLiteral("ImageFolder"), storedFolder}});
        const QString filter = QStringLiteral("Morvabox Flash Images (*.bin *.img)");
        {
            auto w = makeWindow();
            QString openedIn;
            onFileDialog([&](QFileDialog *dialog) {
                openedIn = dialog->directory().absolutePath();
                acceptFile(dialog, image);
            });
            // The path the operator took is what the window returns.
            QCOMPARE(w->chooseImageToOpen(filter), image);
            QCOMPARE(openedIn, storedFolder);
        }
        // This is read after the scope, once the window is gone and has stored its settings.
        QCOMPARE(storedSettings().value(QStringLiteral("ImageFolder")).toString(), takenFolder);
    }

    // Exit button, File menu and close box all end the message loop; the
    // settings are stored when the window goes, whichever way it ended.
    void everyEndStoresTheSettings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit button") << "button";
        QTest::newRow("File menu") << "menu";
        QTest::newRow("close box") << "close";
    }
    void everyEndStoresTheSettings()
    {
        QFETCH(QString, how);
        {
            // Each row changes the PC address so the stored value shows which run stored it.
            auto w = makeWindow();
            w->show();
            w->PcIP->setText(how);
            // The ending is queued because it must happen inside the loop that messageLoopEnds
            // runs. The window is the timer's context, so the call is dropped if the window is
            // already gone.
            QTimer::singleShot(0, w.get(), [&w, how] {
                if (how == QLatin1String("button"))
                    w->Bt_Exit->click();
                else if (how == QLatin1String("menu"))
                    w->Exit1->trigger();
                else
                    w->close();
            });
            // The loop must end within 5 s of the click, menu entry or close.
            QVERIFY(messageLoopEnds(5000));
            QCOMPARE(storedSettings().value(QStringLiteral("PCIP")).toString(), QString());
        }
        QCOMPARE(storedSettings().value(QStringLiteral("PCIP")).toString(), how);
    }

    void useNetworkOnlyForTrue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        // Only the exact word "True" ticks the box: "true" and "1" do not.
        QTest::newRow("True") << "True" << true;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("False") << "False" << false;
    }
    void useNetworkOnlyForTrue()
    {
        QFETCH(QString, stored);
        storeSettings({{QStringLiteral("UseNetwork"), stored}});
        auto w = makeWindow();
        QTEST(w->CB_UseNet->isChecked(), "checked");
    }

    void storedPortMustBeInTheList()
    {
        auto w = makeWindow(QStringLiteral("English"), QStringLiteral("/dev/ttyFIRST"));
        // The port is put first and selected so that a stored port missing from the list has
        // something else to leave selected.
        w->ComComboBox1->insertItem(0, QStringLiteral("/dev/ttyA"));
        w->ComComboBox1->setCurrentIndex(0);
        storeSettings({{QStringLiteral("ComPort"), QStringLiteral("COM9")}});
        // COM9 is not in the list, so the selection stays /dev/ttyA.
        w->LoadSettings();
        QCOMPARE(w->comPortName(), QStringLiteral("/dev/ttyA"));
        storeSettings({{QStringLiteral("ComPort"), QStringLiteral("/dev/ttyFIRST")}});
        // A stored port that is in the list is selected.
        w->LoadSettings();
        QCOMPARE(w->comPortName(), QStringLiteral("/dev/ttyFIRST"));
    }

    // A settings file edited by hand or left by another program: garbage and
    // values of other types start the window, and no bad address reaches the
    // box: Connect refuses it with the text that says which one to fix.
    void storedGarbageNeverReachesTheBox_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("refusal");   // what Connect shows; empty: it connects
        QTest::addColumn<QString>("caption");
        const QByteArray net = "UseNetwork=True\nPCIP=127.0.0.1\n";
        const QString badBox = QStringLiteral("Invalid Box-IP, please enter a valid one.");
        QTest::newRow("box address out of range") << net + "BoxIP=300.1.2.3\n" << badBox << "Connect";
        QTest::newRow("box address a list") << net + "BoxIP=127.0.0.2, 127.0.0.3\n" << badBox << "Connect";
        QTest::newRow("box address of control bytes") << net + "BoxIP=\"\\x1\\x2\"\n" << badBox << "Connect";
        QTest::newRow("PC address of raw bytes")
            << QByteArray("UseNetwork=True\nPCIP=@ByteArray(\\xff\\xfe)\nBoxIP=127.0.0.2\n") << "Invalid PC-IP, please select a valid one." << "Connect";
        // UseNetwork is not "True", so the connection is serial, the bad Box IP is never looked
        // at, and Connect succeeds over the pseudo-terminal.
        QTest::newRow("use network a size, serial only")
            << QByteArray("UseNetwork=@Size(1 2)\nPCIP=127.0.0.1\nBoxIP=300.1.2.3\n") << "" << "Disconnect";
        QTest::newRow("language a rectangle") << QByteArray("Language=@Rect(1 2 3 4)\n") << "" << "Disconnect";
        QTest::newRow("language garbage") << QByteArray("Language=\"\\x7f\\x1\"\n") << "" << "Disconnect";
    }
    void storedGarbageNeverReachesTheBox()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, refusal);
        // The raw file is written directly, not through QSettings, so it can hold the @ByteArray,
        // @Size and @Rect types and the control bytes that a hand edit or another program leaves.
        QFile file(storedSettings().fileName());
        // The settings folder may not exist yet in a fresh temporary folder.
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QSettings reads top-level keys of an INI file from the [General] group.
        file.write("[General]\n" + stored);
        file.close();

        PtyLine line;
        QVERIFY2(line.open(), "no pseudo-terminal available");
        auto w = makeWindow(QStringLiteral("English"), line.path);
        QStringList shown;
        // Every box is recorded and answered Yes, so Connect never waits on one.
        TForm1::setMessageBoxHook([&shown](Panel::MsgKind, const QString &text) {
            shown << text;
            return std::optional<bool>(true);
        });
        w->Bt_StartStop->click();
        QTEST(w->Bt_StartStop->text(), "caption");
        QCOMPARE(w->connection()->connected(), refusal.isEmpty());
        // A refusing row shows exactly one box with its text, and a connecting row shows none.
        QCOMPARE(shown, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    }

    // --- start-up ---------------------------------------------------------------

    void languageAtStartUp_data()
    {
        // System names are written as QLocale::languageToString gives them, and stored values are
        // language codes.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::newRow("German system") << "German" << "" << "GER";
        QTest::newRow("stored ENG beats German system") << "German" << "ENG" << "ENG";
        QTest::newRow("other system") << "French" << "" << "ENG";
        QTest::newRow("stored GER on English system") << "English" << "GER" << "GER";
    }
    void languageAtStartUp()
    {
        QFETCH(QString, system);
        QFETCH(QString, stored);
        // An empty stored value means the key is left unset, so the system language decides.
        if (!stored.isEmpty())
            storeSettings({{QStringLiteral("Language"), stored}});
        auto w = makeWindow(system);
        QTEST(CurrentLanguage, "language");
        QCOMPARE(w->Bt_StartStop->text(), CurrentLanguage == QLatin1String("GER") ? "Verbinden" : "Connect");
    }

    void systemLanguageFromTheLocale()
    {
        // The default locale is kept so it can be restored, since setDefault changes it for the
        // whole process and later tests.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
        // The system locale is the environment's; the default locale must not leak in.
        QCOMPARE(StartOptions::fromSystem().systemLanguage,
                 QLocale::languageToString(QLocale::system().language()));
        QLocale::setDefault(before);
    }

    void storedPcAddressIsKept()
    {
        storeSettings({{QStringLiteral("PCIP"), QStringLiteral("10.1.2.3")},
                       {QStringLiteral("BoxIP"), QStringLiteral("10.1.2.99")}});
        auto w = makeWindow();
        QCOMPARE(w->PcIP->text(), QStringLiteral("10.1.2.3"));
        QCOMPARE(w->BoxIP->text(), QStringLiteral("10.1.2.99"));
        // The list is empty on a machine without addresses; otherwise it stays at its first entry
        // even though the PC address is a stored one.
        if (w->CBox_IPs->count() > 0)
            QCOMPARE(w->CBox_IPs->currentIndex(), 0);
    }

    void noStoredPcAddressTakesTheFirstLocalOne()
    {
        auto w = makeWindow();
        QStringList addresses;
        // The call must succeed; an empty result only means there is no usable interface, and the
        // test is skipped.
        QVERIFY(ListLocalAddresses(addresses));
        if (addresses.isEmpty())
            QSKIP("this machine has no interface with an IPv4 address that is up");
        // Once the window finds a local address, the network counts as available.
        QVERIFY(NetAvailable);
        QCOMPARE(w->localAddresses(), addresses);
        QCOMPARE(w->PcIP->text(), addresses.first());
        QCOMPARE(w->BoxIP->text(), deriveBoxIp(addresses.first()));
    }

    void localAddressesLoopbackLast()
    {
        QStringList addresses;
        QVERIFY(ListLocalAddresses(addresses));
        const qsizetype loop = addresses.indexOf(QStringLiteral("127.0.0.1"));
        if (loop < 0)
            QSKIP("the loopback interface is down");
        for (qsizetype i = loop; i < addresses.size(); ++i)
            QVERIFY2(addresses[i].startsWith(QLatin1String("127.")), qPrintable(addresses.join(' ')));
        // Only IPv4 addresses are listed.
        for (const QString &a : addresses)
            QVERIFY(QHostAddress(a).protocol() == QAbstractSocket::IPv4Protocol);
    }

    void selectingAnAddressProposesTheBox_data()
    {
        QTest::addColumn<QString>("pc");
        QTest::addColumn<QString>("box");
        // The last part gains ten while the sum stays at most 255: 5 gives 15, and 245 gives 255.
        // At 246 the sum would be 256, and the row expects 11 instead.
        QTest::newRow("plus ten") << "192.168.1.5" << "192.168.1.15";
        QTest::newRow("up to 255") << "10.0.0.245" << "10.0.0.255";
        QTest::newRow("wraps to 11") << "10.0.0.246" << "10.0.0.11";
    }
    void selectingAnAddressProposesTheBox()
    {
        QFETCH(QString, pc);
        auto w = makeWindow();
        w->CBox_IPs->addItem(pc);
        // The address just added is the last entry.
        w->CBox_IPs->setCurrentIndex(w->CBox_IPs->count() - 1);
        // The selection handler is called directly, as picking the entry would call it.
        w->CBox_IPsSelect();
        QCOMPARE(w->PcIP->text(), pc);
        QTEST(w->BoxIP->text(), "box");
        // The box address the window proposes is the same one deriveBoxIp gives.
        QTEST(deriveBoxIp(pc), "box");
    }

    // --- feedback channels ------------------------------------------------------

    void logLinesAndRawPieces()
    {
        auto w = makeWindow();
        w->AddLogLine(QStringLiteral("erasing flash..."));
        // A log line is stamped hh:mm:ss, followed by a blank, and ends with a line break.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d erasing flash...\n$"))
                    .match(w->Memo->toPlainText()).hasMatch());
        w->clearLog();
        // Pieces of the protocol log: CR LF split across pieces counts once.
        w->appendLog(QStringLiteral("boot "));
        w->appendLog(QStringLiteral("text\r"));
        w->appendLog(QStringLiteral("\nnext\r\n"));
        w->appendLog(QStringLiteral("open"));
        kxtest_log(w.get(), 0, QStringLiteral("server: stamped"), true);
        w->AddLogLine(QStringLiteral("after"));
        const QStringList lines = w->Memo->toPlainText().split(QLatin1Char('\n'));
        // The five parts are "boot text", "next", the "open" line, the stamped "after" line, and
        // an empty part after the final line break.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.mid(0, 2), QStringList({"boot text", "next"}));
        QVERIFY(lines[2].startsWith(QLatin1String("open")) && lines[2].endsWith(QLatin1String("server: stamped")));
        // After the protocol line, log stamps carry milliseconds.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d after$")).match(lines[3]).hasMatch(),
                 qPrintable(lines[3]));
        QCOMPARE(lines[4], QString());
    }

    void progressAndPanels()
    {
        auto w = makeWindow();
        w->setProgressMax(10);
        w->setProgressPos(4);
        // 4 plus 3 gives 7.
        w->stepProgress(3);
        QCOMPARE(w->progressPos(), 7);
        // 7 plus 30 would be 37, and the position stops at the maximum of 10.
        w->stepProgress(30);   // stops at the end instead of being ignored
        QCOMPARE(w->progressPos(), 10);
        w->setProgressMax(0);
        QCOMPARE(w->progressMax(), 0);
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so the bar
        // keeps a real range even while progressMax reports 0.
        QVERIFY(w->PB_Progress->maximum() > w->PB_Progress->minimum());   // no busy bar
        w->setPanelText(0, QStringLiteral("Boxtype: "));
        w->setPanelText(2, QStringLiteral(" Bytes=1024"));
        QCOMPARE(w->panelText(0), QStringLiteral("Boxtype: "));
        QCOMPARE(w->panelText(2), QStringLiteral(" Bytes=1024"));
        // Even with the second argument false, the label shows the new text at once.
        w->SetStatusText(QStringLiteral("without repaint"), false);
        QCOMPARE(w->Lb_Status->text(), QStringLiteral("without repaint"));
    }

    void messageBoxes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("press");
        QTest::addColumn<bool>("answer");
        // Error, warning and information boxes offer only OK, which answers true; a question
        // answers true for Yes and false for No.
        QTest::newRow("error OK") << int(Panel::MsgKind::Error) << int(QMessageBox::Ok) << true;
        QTest::newRow("warning OK") << int(Panel::MsgKind::Warning) << int(QMessageBox::Ok) << true;
        QTest::newRow("information OK") << int(Panel::MsgKind::Information) << int(QMessageBox::Ok) << true;
        QTest::newRow("question Yes") << int(Panel::MsgKind::Question) << int(QMessageBox::Yes) << true;
        QTest::newRow("question No") << int(Panel::MsgKind::Question) << int(QMessageBox::No) << false;
    }
    void messageBoxes()
    {
        QFETCH(int, kind);
        QFETCH(int, press);
        auto w = makeWindow();
        // The answer is queued before the call, because messageBox blocks until its box is closed.
        answerNextBox(QMessageBox::StandardButton(press));
        QTEST(w->messageBox(Panel::MsgKind(kind), QStringLiteral("Really?")), "answer");
    }

    // The language menu's choice reaches the boxes' titles and Qt's own
    // buttons, and a switch back takes Qt's German away again.
    void messageBoxInOperatorsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("seen");
        QTest::newRow("GER question") << "GER" << int(Panel::MsgKind::Question) << "Bestätigen|Ja|Nein";
        QTest::newRow("GER error") << "GER" << int(Panel::MsgKind::Error) << "Fehler|OK";
        QTest::newRow("GER warning") << "GER" << int(Panel::MsgKind::Warning) << "Warnung|OK";
        QTest::newRow("ENG after GER, question") << "ENG" << int(Panel::MsgKind::Question) << "Confirm|Yes|No";
        QTest::newRow("ENG after GER, information") << "ENG" << int(Panel::MsgKind::Information) << "Information|OK";
    }
    void messageBoxInOperatorsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(int, kind);
        // Qt's German button labels come from this catalog, so without it the German rows cannot
        // pass and the test is skipped.
        const QString catalog = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
        if (!QFileInfo::exists(catalog))
            QSKIP(qPrintable(QStringLiteral("no %1: install qt6-translations-l10n (scripts/install-deps.sh)").arg(catalog)));
        auto w = makeWindow();
        // Every row switches to German first, so the English rows show that switching back takes
        // Qt's German away again.
        w->German1Click();
        if (language == QLatin1String("ENG"))
            w->English1Click();
        QString seen;
        // The lookup runs inside the box's modal loop. It records the title and the labels of
        // whichever standard buttons exist, with the & mnemonics removed, then clicks the first
        // button to close the box.
        QTimer::singleShot(0, [&seen] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QStringList texts{box ? box->windowTitle() : QStringLiteral("no box")};
            for (const QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok})
                if (box && box->button(b))
                    texts << box->button(b)->text().remove(QLatin1Char('&'));
            seen = texts.join(QLatin1Char('|'));
            if (box)
                box->buttons().constFirst()->click();
        });
        w->messageBox(Panel::MsgKind(kind), QStringLiteral("Really?"));
        QTEST(seen, "seen");
    }

    void messageBoxHookAnswers()
    {
        auto w = makeWindow();
        QStringList asked;
        // With a hook set, the hook's value is the answer; here false answers the question No, and
        // the hook receives the box's text.
        TForm1::setMessageBoxHook([&asked](Panel::MsgKind, const QString &text) -> std::optional<bool> {
            asked << text;
            return false;
        });
        QCOMPARE(w->messageBox(Panel::MsgKind::Question, QStringLiteral("Continue?")), false);
        QCOMPARE(asked, QStringList{QStringLiteral("Continue?")});
    }
};

// QTEST_MAIN builds the application object and runs every private slot in order, with each _data
// slot feeding the test of the same name.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
