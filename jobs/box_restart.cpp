// The restart report every job shares.
#include "jobs/box_restart.h"

#include "jobs/incremental_flash.h"
#include "link/kxtest.h"
#include "link/panel.h"
#include "texts/shared_texts.h"

QString reportBoxRestarted(kx_context *ctx, const BoxInfo &info, const QString &step, bool flashWritten)
{
    Panel *panel = ctx->io.panel;
    QString text = boxRestartedText();
    if (!step.isEmpty())
        text = step + QLatin1Char(' ') + text;
    // The box is back at its boot code: only switching it off and on brings
    // its loader back, so the advice says that before flashing again.
    const QString state = flashWritten
                              ? LangText(131, QStringLiteral("Its flash is partly written: switch the box off and on "
                                                             "and flash it again at once."))
                                    + changedBlocksAdvice(info)
                              : restartedFlashUntouchedText();
    panel->setProgressPos(0);
    panel->SetStatusText(text);
    panel->AddLogLine(text);
    const QString box = text + QLatin1String("\n\n") + state;
    panel->messageBox(Panel::MsgKind::Error, box);
    return box;
}
