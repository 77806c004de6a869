/*
 * Keeps two process-wide flags, one for publishing and one for building, and a folder lock that
 * also works between processes. The flags are only stored and read here; refusing a run is up to
 * the callers.
 */
#include "WebRunState.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
std::atomic<bool> publishActive{false};
std::atomic<bool> buildRunning{false};
} // namespace

void SetPublishRunActive(bool active)
{
    publishActive = active;
}

bool PublishRunActive()
{
    return publishActive;
}

void SetWebBuildRunning(bool running)
{
    buildRunning = running;
}

bool WebBuildRunning()
{
    return buildRunning;
}

bool SiteFolderLock::tryLock(const QString& folder)
{
    // A lock kept from an earlier call would conflict with the new descriptor, so it goes first.
    release();
    QByteArray name = QFile::encodeName(folder);
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    // The folder itself is locked: no file of ours appears among the site's.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    int locked;
    // A signal can interrupt the call; that is no answer, so it is asked again.
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Read before close, which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return !busy;
    }
    fd_ = fd;
    return true;
}

void SiteFolderLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

QString SiteFolderBusyMessage(const QString& what, const QString& folder)
{
    return QStringLiteral("Unable to %1. Another copy of the program is creating or publishing the web pages in \"%2\". "
                          "Wait until it has finished.")
        .arg(what, folder);
}
