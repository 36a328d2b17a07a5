#pragma once
// How fast a long step goes and how long it has left: the upload, the
// backup's download, the block comparisons, the erases and the copy. The step
// that runs opens a MeterScope; whatever moves the progress bar (the step
// itself, or the receiver on the box's data and progress frames) feeds the
// session's meter; the window shows its figures in panel 2 of the status
// bar, the command line beside its bar.

#include <QString>
#include <cstdint>

struct kx_context;

enum class MeteredStep { None, Upload, Download, Compare, Erase, Copy };

// The figures of a step after `elapsedMs`, with `done` of `total` bytes
// behind it: from whole seconds, and nothing before the first one.
struct StepFigures {
    bool known = false;
    int64_t kibPerSecond = 0;   // 1024 bytes a second ("kb/s" in the operator texts)
    int64_t secondsLeft = 0;
};
StepFigures stepFigures(int64_t done, int64_t total, int64_t elapsedMs);

// The rate with the step's name, "uploading (N kb/s)"; empty when not known.
QString stepRateText(MeteredStep step, const StepFigures &figures);
// "approx. MM minutes and SS seconds left"; empty when not known.
QString timeLeftText(const StepFigures &figures);
// Both, three blanks apart, as panel 2 shows them; empty when not known.
QString figuresText(MeteredStep step, const StepFigures &figures);

class StepMeter {
public:
    // A step of `totalBytes` whose progress bar runs from 0 to `progressMax`.
    // `elapsedBeforeMs`: time spent on the step earlier (the uploads of an
    // incremental flash are one transfer, with other steps in between).
    void begin(MeteredStep step, int64_t totalBytes, int64_t progressMax, int64_t nowMs, int64_t elapsedBeforeMs = 0);
    void end() { m_step = MeteredStep::None; }
    // The progress bar at `pos`; the figures are taken again at most once a
    // second: true when they were.
    bool update(int64_t pos, int64_t nowMs);
    // The step did all of its bytes (a download whose last block lies short of
    // the bar's end): the command line shows its bar at 100 %. Kept until the
    // next step begins.
    void complete() { m_completed = true; }

    MeteredStep step() const { return m_step; }
    bool completed() const { return m_completed; }
    StepFigures figures() const { return m_figures; }
    QString text() const { return figuresText(m_step, m_figures); }

private:
    MeteredStep m_step = MeteredStep::None;
    int64_t m_totalBytes = 0;
    int64_t m_progressMax = 0;
    int64_t m_startMs = 0;      // when the step began, less the time spent on it before
    int64_t m_takenMs = 0;      // when the figures were last taken
    StepFigures m_figures;
    bool m_completed = false;
};

// The meter of the session for one step, ended (and panel 2 emptied) when the scope ends.
class MeterScope {
public:
    MeterScope(kx_context *ctx, MeteredStep step, int64_t totalBytes, int64_t progressMax, int64_t elapsedBeforeMs = 0);
    ~MeterScope();
    MeterScope(const MeterScope &) = delete;
    MeterScope &operator=(const MeterScope &) = delete;

private:
    kx_context *m_ctx;
};

// The bar at `pos` with the meter fed first; panel 2 shows `prefix` and the
// figures when they were taken again (or whenever `prefix` is given).
void meteredProgress(kx_context *ctx, int64_t pos, const QString &prefix = QString());
