// The figures of a long step, their texts, and the session's meter.
#include "link/step_meter.h"

#include "link/panel.h"
#include "link/session.h"
#include "texts/lang_text.h"

namespace {

// Serves twice: update() takes the figures at most this often, and stepFigures() gives none before
// this much time has passed, so its whole-second divisor is at least 1.
constexpr int64_t kTakeEveryMs = 1000;   // the figures are taken again at most this often (whole seconds)
constexpr int kFiguresPanel = 2;         // status-bar panel of the transfer figures
const QLatin1String kGap("   ");         // between the parts of panel 2, as the upload always had it

// The rate text of each step, in the operator's language.
QString rateFormat(MeteredStep step)
{
    // Each text holds one %u that stepRateText fills with the rate; None falls through to an empty
    // format.
    switch (step) {
    case MeteredStep::Upload: return LangText(56, QStringLiteral("uploading (%u kb/s)"));
    case MeteredStep::Download: return LangText(125, QStringLiteral("downloading (%u kb/s)"));
    case MeteredStep::Compare: return LangText(126, QStringLiteral("comparing (%u kb/s)"));
    case MeteredStep::Erase: return LangText(127, QStringLiteral("erasing (%u kb/s)"));
    case MeteredStep::Copy: return LangText(128, QStringLiteral("copying to flash (%u kb/s)"));
    case MeteredStep::None: break;
    }
    return QString();
}

} // namespace

StepFigures stepFigures(int64_t done, int64_t total, int64_t elapsedMs)
{
    StepFigures figures;
    if (elapsedMs < kTakeEveryMs || done <= 0)
        return figures;
    // Whole seconds, truncated: 2500 ms elapsed and 512000 of 1024000 bytes done give 2 s, 256000
    // B/s, 250 kb/s and 2 seconds left.
    const int64_t seconds = elapsedMs / 1000;
    const double perSecond = double(done) / double(seconds);
    figures.known = true;
    figures.kibPerSecond = int64_t(perSecond / 1024.0);
    // Done at or past the total gives 0 left rather than a negative time.
    figures.secondsLeft = done < total ? int64_t(double(total - done) / perSecond) : 0;
    return figures;
}

QString stepRateText(MeteredStep step, const StepFigures &figures)
{
    if (!figures.known)
        return QString();
    return QString::asprintf(rateFormat(step).toUtf8().constData(), unsigned(figures.kibPerSecond));
}

QString timeLeftText(const StepFigures &figures)
{
    if (!figures.known)
        return QString();
    // 125 s left gives minutes 2 and seconds 5; %2.2u pads each to two digits, "02" and "05".
    const int64_t minutes = figures.secondsLeft / 60;
    return QString::asprintf(
        LangText(57, QStringLiteral("approx. %2.2u minutes and %2.2u seconds left")).toUtf8().constData(),
        unsigned(minutes), unsigned(figures.secondsLeft - 60 * minutes));
}

QString figuresText(MeteredStep step, const StepFigures &figures)
{
    // After end() the step is None, so the text is empty even though the last figures are kept.
    if (!figures.known || step == MeteredStep::None)
        return QString();
    return stepRateText(step, figures) + kGap + timeLeftText(figures);
}

void StepMeter::begin(MeteredStep step, int64_t totalBytes, int64_t progressMax, int64_t nowMs, int64_t elapsedBeforeMs)
{
    m_step = step;
    m_totalBytes = totalBytes;
    m_progressMax = progressMax;
    // Moving the start back by the earlier time makes the rate and time left cover the whole
    // transfer.
    m_startMs = nowMs - elapsedBeforeMs;
    // Set to now so that the first figures are taken a full second after begin().
    m_takenMs = nowMs;
    // Cleared so that the previous step's figures are not shown for this one.
    m_figures = StepFigures{};
    m_completed = false;
}

bool StepMeter::update(int64_t pos, int64_t nowMs)
{
    // A bar scale of 0 would divide by zero below.
    if (m_step == MeteredStep::None || m_progressMax <= 0 || nowMs - m_takenMs < kTakeEveryMs)
        return false;
    m_takenMs = nowMs;
    // The bar's scale is the step's own (blocks, percent, the box's copy
    // scale); the figures are in bytes.
    const int64_t done = qBound<int64_t>(0, pos, m_progressMax) * m_totalBytes / m_progressMax;
    m_figures = stepFigures(done, m_totalBytes, nowMs - m_startMs);
    return true;
}

MeterScope::MeterScope(kx_context *ctx, MeteredStep step, int64_t totalBytes, int64_t progressMax,
                       int64_t elapsedBeforeMs)
    : m_ctx(ctx)
{
    m_ctx->io.meter.begin(step, totalBytes, progressMax, kxtest_now_ms(), elapsedBeforeMs);
}

MeterScope::~MeterScope()
{
    // The meter ends even when there is no panel to empty.
    m_ctx->io.meter.end();
    if (Panel *panel = m_ctx->io.panel)
        panel->setPanelText(kFiguresPanel, QString());
}

void meteredProgress(kx_context *ctx, int64_t pos, const QString &prefix)
{
    StepMeter &meter = ctx->io.meter;
    // Fed before the panel check, so the figures are also taken when there is no window.
    const bool taken = meter.update(pos, kxtest_now_ms());
    Panel *panel = ctx->io.panel;
    if (!panel)
        return;
    panel->setProgressPos(int(pos));
    const QString figures = meter.text();
    // With a prefix the panel is rewritten on every call (the prefix alone until figures are
    // known); without one, only when figures were just taken.
    if (!prefix.isEmpty())
        panel->setPanelText(kFiguresPanel, figures.isEmpty() ? prefix : prefix + kGap + figures);
    else if (taken && !figures.isEmpty())
        panel->setPanelText(kFiguresPanel, figures);
}
