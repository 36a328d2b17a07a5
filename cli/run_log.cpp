#include "cli/run_log.h"

#include <QFile>

#include <memory>

namespace {
std::unique_ptr<QFile> g_log;
}

bool openRunLog(const QString &path, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = file->errorString();
        return false;
    }
    g_log = std::move(file);
    return true;
}

void writeRunLog(const QString &text)
{
    if (g_log && !text.isEmpty())
        g_log->write(text.toUtf8());
}

void closeRunLog()
{
    g_log.reset();
}
