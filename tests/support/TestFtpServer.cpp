/*
 * Maps paths below root() to absolute remote ones and counts logged commands, splitting each line
 * at its first space into name and argument.
 */
#include "TestFtpServer.h"

QString TestFtpServer::remotePath(const QString& relative) const
{
    return QLatin1Char('/') + relative;
}

int TestFtpServer::count(const QString& cmd, const QString& argContains) const
{
    int n = 0;
    for (const QString& line : commands()) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (name == cmd && (argContains.isEmpty() || line.section(QLatin1Char(' '), 1).contains(argContains)))
            ++n;
    }
    return n;
}
