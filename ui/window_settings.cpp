// The six stored settings: the port, the network check box, the two
// addresses, the language and the image dialog's folder, read at start-up and
// written at the end.
#include "ui/main_window.h"

#include "platform/settings_store.h"
#include "texts/lang_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

void TForm1::LoadSettings()
{
    const StoredSettings s = readStoredSettings();
    if (!s.comPort.isEmpty()) {
        const int index = ComComboBox1->findText(s.comPort);
        if (index >= 0)
            ComComboBox1->setCurrentIndex(index);
    }
    if (!s.useNetwork.isEmpty())
        CB_UseNet->setChecked(s.useNetwork == QLatin1String("True"));
    if (!s.pcIp.isEmpty())
        PcIP->setText(s.pcIp);
    if (!s.boxIp.isEmpty())
        BoxIP->setText(s.boxIp);
    if (!s.language.isEmpty())
        CurrentLanguage = s.language;
    // Kept as stored: a folder gone meanwhile (an unplugged stick) opens the
    // dialog where Qt would, and is remembered for when it is back.
    m_imageFolder = s.imageFolder;
}

void TForm1::SaveSettings()
{
    writeStoredSettings({ComComboBox1->currentText(),
                         CB_UseNet->isChecked() ? QStringLiteral("True") : QStringLiteral("False"),
                         PcIP->text(), BoxIP->text(), CurrentLanguage, m_imageFolder});
}
