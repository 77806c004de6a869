#pragma once
// Whether a site build or a publish run is going on in this program: each
// refuses to start while the other runs. Kept apart from the generator so
// that publishing links none of the page and picture code.

#include <QString>

// The publish window marks its run here; a build is refused meanwhile, and a
// publish run should not start while a build is running.
void SetPublishRunActive(bool active);
bool PublishRunActive();
void SetWebBuildRunning(bool running);
bool WebBuildRunning();

// Held on a site's folder by the copy of the program that builds or publishes
// it, for as long as it does: two copies never write or upload one site at
// the same time. The kernel drops it with its holder, so a killed copy never
// keeps it. Two locks of one process conflict too.
class SiteFolderLock {
public:
    SiteFolderLock() = default;
    ~SiteFolderLock() { release(); }
    SiteFolderLock(const SiteFolderLock&) = delete;
    SiteFolderLock& operator=(const SiteFolderLock&) = delete;

    // False only when another holder has the folder; a folder that cannot be
    // locked (missing, or on a file system without locks) is not refused.
    bool tryLock(const QString& folder);
    void release();

private:
    int fd_ = -1;
};

// What a copy refused by another copy's lock is told; what: "create web
// pages", "compare files" or "publish files".
QString SiteFolderBusyMessage(const QString& what, const QString& folder);
