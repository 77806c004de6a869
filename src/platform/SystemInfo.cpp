/*
 * Collects volume, network and processor details from the system's text files and lays them out as
 * a report. ReadSystemInfo hands one root prefix to the lookups, so a copied directory tree can
 * stand in for the live system, and FormatSystemInfo turns the filled struct into text. A file
 * that cannot be read counts as empty; the lookup then tries another source or leaves its field
 * empty.
 */
#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {
QString readText(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1 MiB (1 << 20 bytes).
    return QString::fromUtf8(f.read(1 << 20));
}

QString firstLine(const QString& file) { return readText(file).section(QLatin1Char('\n'), 0, 0).trimmed(); }

// Decodes the octal escapes of mountinfo paths ("\040" for a blank).
QString unescapeMountPath(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Three characters must follow the backslash. "\040" is octal for 32, a blank; the loop's
        // own step then passes the fourth character. Anything that is not octal is copied as
        // written.
        if (text[i] == QLatin1Char('\\') && i + 3 < text.size()) {
            bool ok = false;
            const int code = text.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// "major:minor" of the file system that holds path, from the longest
// matching mount point.
QString deviceOf(const QString& root, const QString& path)
{
    QString best, device;
    const QString clean = QDir::cleanPath(path);
    for (const QString& line : readText(root + QStringLiteral("proc/self/mountinfo")).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '));
        // Guards f[4], the mount point; the empty piece after the last newline ends here too.
        if (f.size() < 5)
            continue;
        const QString mount = unescapeMountPath(f[4]);
        // The added "/" keeps a mount at "/opt" from claiming "/optional/app".
        const bool inside = mount == QLatin1String("/") || clean == mount || clean.startsWith(mount + QLatin1Char('/'));
        // With ">=" a later mount on the same point wins, as it hides the earlier one.
        if (inside && mount.size() >= best.size()) {
            best = mount;
            device = f[2];
        }
    }
    return device;
}

QString volumeID(const QString& root, const QString& programFolder)
{
    // Device "8:1" leads to sys/dev/block/8:1/uevent, whose DEVNAME=sda1 is then matched with the
    // link in by-uuid that points to sda1; that link's own name is the ID.
    const QString device = deviceOf(root, programFolder);
    if (!device.isEmpty()) {
        QString name;
        for (const QString& line : readText(root + QStringLiteral("sys/dev/block/") + device + QStringLiteral("/uevent"))
                                       .split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("DEVNAME=")))
                name = line.mid(8).trimmed();
        if (!name.isEmpty()) {
            const QDir byUuid(root + QStringLiteral("dev/disk/by-uuid"));
            // QDir::System is needed to list links to device nodes, which QDir::Files alone leaves
            // out.
            for (const QFileInfo& link : byUuid.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
                if (link.isSymLink() && QFileInfo(link.symLinkTarget()).fileName() == QFileInfo(name).fileName())
                    return link.fileName().toUpper();
        }
    }
    // Network and overlay file systems have no serial: the machine's ID stands in.
    const QString machine = firstLine(root + QStringLiteral("etc/machine-id"));
    // A machine ID starting "0a1b2c3d" gives "0A1B-2C3D"; one under eight characters gives an
    // empty ID.
    return machine.size() >= 8 ? (machine.left(4) + QLatin1Char('-') + machine.mid(4, 4)).toUpper() : QString();
}

QString firstMac(const QString& root)
{
    const QDir net(root + QStringLiteral("sys/class/net"));
    // Sorted by name, so "first" means alphabetical order, not the adapter in use.
    for (const QString& adapter : net.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (adapter == QLatin1String("lo"))
            continue;
        const QString mac = firstLine(net.filePath(adapter) + QStringLiteral("/address")).toUpper();
        if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00"))
            return mac;
    }
    return {};
}

QString cpuValue(const QString& cpuinfo, const char* key)
{
    for (const QString& line : cpuinfo.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            break;   // the first processor only
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The whole key must match, so "model" does not pick up the "model name" line. Splitting
        // at the first colon keeps later colons in the value.
        if (colon > 0 && line.left(colon).trimmed() == QLatin1String(key))
            return line.mid(colon + 1).trimmed();
    }
    return {};
}
} // namespace

SystemInfo ReadSystemInfo(const QString& programFolder, const QString& rootFolder)
{
    // The helpers append relative paths directly, so the root must end in "/"; an empty root
    // becomes "/".
    const QString root = rootFolder.endsWith(QLatin1Char('/')) ? rootFolder : rootFolder + QLatin1Char('/');
    SystemInfo info;
    info.volumeID = volumeID(root, programFolder);
    info.mac = firstMac(root);
    const QString cpuinfo = readText(root + QStringLiteral("proc/cpuinfo"));
    info.vendorID = cpuValue(cpuinfo, "vendor_id");
    if (info.vendorID == QLatin1String("GenuineIntel"))
        info.manufacturer = QStringLiteral("Intel");
    else if (info.vendorID == QLatin1String("AuthenticAMD"))
        info.manufacturer = QStringLiteral("AMD");
    else
        info.manufacturer = info.vendorID;
    info.cpuName = cpuValue(cpuinfo, "model name");
    const QString family = cpuValue(cpuinfo, "cpu family");
    if (!family.isEmpty())
        info.cpuType = QStringLiteral("Family %1 Model %2 Stepping %3")
                           .arg(family, cpuValue(cpuinfo, "model"), cpuValue(cpuinfo, "stepping"));
    // The nominal frequency: the base one where the kernel reports it.
    const QString freq = root + QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/");
    bool ok = false;
    qlonglong khz = firstLine(freq + QStringLiteral("base_frequency")).toLongLong(&ok);
    // The second read also resets ok, so the test below judges whichever value was read last.
    if (!ok || khz <= 0)
        khz = firstLine(freq + QStringLiteral("cpuinfo_max_freq")).toLongLong(&ok);
    if (ok && khz > 0) {
        // The kernel gives kHz: 3600000 becomes "3600 MHz", any remainder cut off.
        info.cpuNormFreq = QStringLiteral("%1 MHz").arg(khz / 1000);
    } else {
        // Last resort: cpuinfo's figure, already in MHz and possibly fractional, hence rounded.
        const double mhz = cpuValue(cpuinfo, "cpu MHz").toDouble(&ok);
        if (ok && mhz > 0)
            info.cpuNormFreq = QStringLiteral("%1 MHz").arg(qRound(mhz));
    }
    return info;
}

QString FormatSystemInfo(const SystemInfo& info)
{
    // Labels are written even for empty values, so the line count is fixed; no CR LF follows the
    // last line.
    return QStringList{QStringLiteral("VolumeID: ") + info.volumeID,
                       QStringLiteral("MAC: ") + info.mac,
                       QStringLiteral("Manufacturer: ") + info.manufacturer,
                       QStringLiteral("Vendor ID: ") + info.vendorID,
                       QStringLiteral("CPU Name: ") + info.cpuName,
                       QStringLiteral("CPU Type: ") + info.cpuType,
                       QStringLiteral("CPU NormFreq: ") + info.cpuNormFreq,
                       QStringLiteral("Windows ProductID: "),
                       QStringLiteral("Registered Owner: ")}
        .join(QStringLiteral("\r\n"));
}
