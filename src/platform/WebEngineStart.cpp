/*
 * Decides from the effective user and the environment whether to set the variable that turns the
 * engine's sandbox off, and reports a switch on standard error and to the caller.
 */
#include "WebEngineStart.h"

#include <QByteArray>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace {

bool sandboxAlreadyOff()
{
    // The engine takes the variable being set at all, whatever its value.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    // Split into whole words, so a longer flag that merely contains this one does not count.
    return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
        .split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .contains(QLatin1String("--no-sandbox"));
}

} // namespace

QString PrepareWebEngineStart()
{
    return PrepareWebEngineStart(::geteuid() == 0);
}

QString PrepareWebEngineStart(bool runsAsRoot)
{
    if (!runsAsRoot || sandboxAlreadyOff())
        return QString();
    // Setting it also makes a second call return empty, so the line is printed once.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QString line = QStringLiteral("Running as root: the web engine's sandbox is switched off "
                                        "(QTWEBENGINE_DISABLE_SANDBOX=1).");
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return line;
}
