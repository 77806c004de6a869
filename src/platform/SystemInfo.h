#pragma once
// The debug menu's system information, read from /proc, /sys and
// /etc/machine-id. The two lines that only Windows can fill stay empty.

#include <QString>

struct SystemInfo {
    QString volumeID;       // the file system holding the program folder
    QString mac;            // the first network adapter's address
    QString manufacturer;
    QString vendorID;
    QString cpuName;
    QString cpuType;
    QString cpuNormFreq;
};

// root: where the system's files are read from ("/" normally; tests give a copy).
SystemInfo ReadSystemInfo(const QString& programFolder, const QString& root = QStringLiteral("/"));
// The nine lines, separated by CR LF.
QString FormatSystemInfo(const SystemInfo& info);
