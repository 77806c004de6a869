// System information read from a copy of /proc, /sys and /etc made by the
// test, and once from the real machine.
#include "SystemInfo.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <gtest/gtest.h>

namespace {
// Creates missing parent folders, so a test can lay out a whole tree by naming its files. A failed
// ASSERT leaves only this function; the calling test goes on.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Two processors of different makes, separated by an empty line. The expected vendor is that of
// the first block.
const QByteArray kCpuInfo = "processor\t: 0\n"
                            "vendor_id\t: GenuineIntel\n"
                            "cpu family\t: 6\n"
                            "model\t\t: 85\n"
                            "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\n"
                            "stepping\t: 4\n"
                            "cpu MHz\t\t: 2394.374\n"
                            "\n"
                            "processor\t: 1\n"
                            "vendor_id\t: OtherVendor\n";
} // namespace

TEST(SystemInfo, ReadsTheProgramsVolumeTheFirstAdapterAndTheProcessor)
{
    const QString root = TestEnv::makeTempDir();
    // A space in a mount point is written as \040 here, so the second line means "/opt/My
    // Programs". The third, "/opt/My", is a prefix of that text but not a parent folder of the
    // program. The deepest mount point that really contains the path has to win, which is device
    // 8:17.
    writeFile(root + "/proc/self/mountinfo",
              "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
              "30 22 8:17 / /opt/My\\040Programs rw,relatime - ext4 /dev/sdb1 rw\n"
              "31 22 0:5 / /opt/My rw - tmpfs tmpfs rw\n");
    // These files link up step by step: device 8:17 has the name sdb1, and the by-uuid link that
    // points to sdb1 is called 2222-bbbb, which is reported in capitals.
    writeFile(root + "/sys/dev/block/8:1/uevent", "MAJOR=8\nMINOR=1\nDEVNAME=sda1\n");
    writeFile(root + "/sys/dev/block/8:17/uevent", "MAJOR=8\nMINOR=17\nDEVNAME=sdb1\n");
    QDir().mkpath(root + "/dev/disk/by-uuid");
    ASSERT_TRUE(QFile::link("../../sda1", root + "/dev/disk/by-uuid/1111-aaaa"));
    ASSERT_TRUE(QFile::link("../../sdb1", root + "/dev/disk/by-uuid/2222-bbbb"));
    // The loopback adapter lo has to be passed over, and eth0 is taken ahead of wlan0.
    writeFile(root + "/sys/class/net/lo/address", "00:00:00:00:00:00\n");
    writeFile(root + "/sys/class/net/eth0/address", "52:54:00:ab:cd:ef\n");
    writeFile(root + "/sys/class/net/wlan0/address", "66:77:88:99:aa:bb\n");
    writeFile(root + "/proc/cpuinfo", kCpuInfo);
    // The first eight digits come back below as 0123-4567 for the tmpfs mount, whose device 0:5
    // has no entry among the block devices.
    writeFile(root + "/etc/machine-id", "0123456789abcdef0123456789abcdef\n");

    SystemInfo info = ReadSystemInfo("/opt/My Programs/vorn/", root);
    EXPECT_EQ(info.volumeID, "2222-BBBB");
    EXPECT_EQ(info.mac, "52:54:00:AB:CD:EF");
    EXPECT_EQ(info.manufacturer, "Intel");
    EXPECT_EQ(info.vendorID, "GenuineIntel");
    EXPECT_EQ(info.cpuName, "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz");
    EXPECT_EQ(info.cpuType, "Family 6 Model 85 Stepping 4");
    // Taken from 2394.374 in the processor list, without the fraction.
    EXPECT_EQ(info.cpuNormFreq, "2394 MHz");
    // The kernel's base frequency wins over the current one.
    writeFile(root + "/sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2400000\n");
    // The kernel gives this file's value in kHz: 2400000 / 1000 is 2400 MHz.
    EXPECT_EQ(ReadSystemInfo("/home/x", root).cpuNormFreq, "2400 MHz");
    // Only the root mount contains this path, so the ID is that of device 8:1, sda1.
    EXPECT_EQ(ReadSystemInfo("/home/x", root).volumeID, "1111-AAAA");
    // A file system without a serial (tmpfs, overlay): the machine's ID stands in.
    EXPECT_EQ(ReadSystemInfo("/opt/My/vorn", root).volumeID, "0123-4567");

    // info was read before the base frequency file was written, so it still says 2394 MHz. Values
    // that are empty keep their labels.
    EXPECT_EQ(FormatSystemInfo(info),
              "VolumeID: 2222-BBBB\r\nMAC: 52:54:00:AB:CD:EF\r\nManufacturer: Intel\r\nVendor ID: GenuineIntel\r\n"
              "CPU Name: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\r\nCPU Type: Family 6 Model 85 Stepping 4\r\n"
              "CPU NormFreq: 2394 MHz\r\nWindows ProductID: \r\nRegistered Owner: ");
}

TEST(SystemInfo, AnEmptyOrForeignSystemGivesEmptyValuesNeverACrash)
{
    const QString root = TestEnv::makeTempDir();
    writeFile(root + "/proc/self/mountinfo", "garbage\n\n1 2\n");
    writeFile(root + "/proc/cpuinfo", "processor : 0\nCPU implementer : 0x41\n");
    // This tree has no machine-id either, so nothing can stand in for the volume's ID and it stays
    // empty.
    const SystemInfo info = ReadSystemInfo("/", root);
    EXPECT_TRUE(info.volumeID.isEmpty());
    EXPECT_TRUE(info.mac.isEmpty());
    EXPECT_TRUE(info.cpuName.isEmpty());
    EXPECT_TRUE(info.cpuType.isEmpty());
    // The number of lines is fixed at nine, whatever could be read, so a line can be found by its
    // position.
    EXPECT_EQ(FormatSystemInfo(info).split("\r\n").size(), 9);

    // This machine: nine lines, the two Windows ones empty, a processor named.
    const QStringList lines = FormatSystemInfo(ReadSystemInfo(QCoreApplication::applicationDirPath())).split("\r\n");
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[7], "Windows ProductID: ");
    EXPECT_EQ(lines[8], "Registered Owner: ");
    // A volume the mount table lists has an ID; inside a chroot it may not be listed.
    if (QStorageInfo(QCoreApplication::applicationDirPath()).isValid()) {
        // Longer than the bare label means that some ID follows it; which one depends on the
        // machine.
        EXPECT_GT(lines[0].size(), QString("VolumeID: ").size());
    }
}
