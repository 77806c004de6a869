/*
 * Runs a real proftpd on the loopback address, with its configuration, account files, logs and
 * served folder in one temporary folder. start() makes up to five attempts, each with a fresh
 * port: startOnce() writes the configuration, launches the daemon and waits until the kernel lists
 * the port as listening. The command log is written by the daemon's session processes, so a test
 * that needs the full log calls waitForSessionsToEnd() before commands().
 */
#include "ProftpdTestServer.h"

#include "TestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <crypt.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const char* const Daemon = "/usr/sbin/proftpd";

// A port nobody listens on now (the daemon binds it a moment later).
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // The port stays 0, which lets the kernel choose a free one; getsockname() then tells which it
    // was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    // Still 0 when a call failed, which makes start() go on to its next attempt.
    return port;
}

// Whether something listens on 127.0.0.1:port, read from the kernel's
// table: a probing connection would take one of the daemon's client slots.
bool listening(int port)
{
    QFile tcp(QStringLiteral("/proc/net/tcp"));
    if (!tcp.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : tcp.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // Field 1 is the local address and field 3 the state, where 0A means listening.
        // simplified() has removed the leading blanks, which would shift these positions.
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

QString quoted(const QString& path)
{
    // Keeps a path that contains blanks together as one argument of a directive.
    return QLatin1Char('"') + path + QLatin1Char('"');
}
} // namespace

ProftpdTestServer::ProftpdTestServer() : ProftpdTestServer(Options()) {}

ProftpdTestServer::ProftpdTestServer(Options options) : options_(std::move(options))
{
    workDir_ = TestEnv::makeTempDir();
    root_ = workDir_ + QStringLiteral("/root");
    QDir().mkpath(root_);
    // Only root may confine a session to a folder, so this decides both the configuration and the
    // paths that clients have to use.
    chrooted_ = ::getuid() == 0;
}

ProftpdTestServer::~ProftpdTestServer()
{
    stop();
}

bool ProftpdTestServer::available()
{
    return QFileInfo(QString::fromLatin1(Daemon)).isExecutable();
}

QString ProftpdTestServer::remotePath(const QString& relative) const
{
    // A confined session sees root_ as "/", so the base class path fits. Otherwise clients see the
    // real file system, and "a.txt" has to be sent as root_ followed by "/a.txt".
    if (chrooted_)
        return TestFtpServer::remotePath(relative);
    return relative.isEmpty() ? root_ : root_ + QLatin1Char('/') + relative;
}

bool ProftpdTestServer::writeConfig(int port)
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const passwd* pw = ::getpwuid(uid);
    const group* gr = ::getgrgid(gid);
    // The configuration names the user and the group by name, so a numeric id without an entry in
    // the system's lists cannot be used.
    if (!pw || !gr) {
        error_ = QStringLiteral("proftpd test server: the current user or group has no name.");
        return false;
    }
    const QByteArray hash = ::crypt(options_.password.toUtf8().constData(), "$6$vorntestsalt$");
    // crypt() reports failure with a null pointer, which becomes an empty array here, or with a
    // text that starts with an asterisk.
    if (hash.isEmpty() || hash.startsWith('*')) {
        error_ = QStringLiteral("proftpd test server: unable to hash the password.");
        return false;
    }
    // The daemon refuses account files that others may read.
    auto writePrivate = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The permissions are narrowed before the text goes in, so the hash is at no moment in a
        // file that others may read.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return f.write(text) == text.size();
    };
    const QString groupName = QString::fromLocal8Bit(gr->gr_name);
    // The account carries the ids of the test process, so uploaded files belong to it and it can
    // read and delete them. Its home folder is root_, which is what "~" in DefaultRoot refers to.
    if (!writePrivate(workDir_ + QStringLiteral("/passwd"),
                      options_.user.toUtf8() + ':' + hash + ':' + QByteArray::number(uid) + ':' + QByteArray::number(gid)
                          + "::" + root_.toUtf8() + ":/bin/false\n")
        || !writePrivate(workDir_ + QStringLiteral("/group"), groupName.toUtf8() + ":x:" + QByteArray::number(gid) + ":\n")) {
        error_ = QStringLiteral("proftpd test server: unable to write its account files.");
        return false;
    }
    // Logins are checked against the two account files alone. The ExtendedLog format writes one
    // line per command, the verb followed by its arguments, such as "STOR a.html", and commands()
    // returns these lines.
    QStringList c;
    c << QStringLiteral("ServerName \"vorn test\"")
      << QStringLiteral("ServerType standalone")
      << QStringLiteral("Port %1").arg(port)
      << QStringLiteral("DefaultAddress 127.0.0.1")
      << QStringLiteral("SocketBindTight on")
      << QStringLiteral("UseIPv6 off")
      // Above the kernel's range for outgoing ports, so nothing else takes them.
      << QStringLiteral("PassivePorts 61001 65534")
      << QStringLiteral("PidFile ") + quoted(workDir_ + QStringLiteral("/proftpd.pid"))
      << QStringLiteral("ScoreboardFile ") + quoted(workDir_ + QStringLiteral("/proftpd.scoreboard"))
      << QStringLiteral("SystemLog ") + quoted(workDir_ + QStringLiteral("/system.log"))
      << QStringLiteral("TransferLog none")
      << QStringLiteral("WtmpLog off")
      << QStringLiteral("UseReverseDNS off")
      << QStringLiteral("ControlsEngine off")
      << QStringLiteral("DelayEngine off")
      << QStringLiteral("AuthPAM off")
      << QStringLiteral("AuthOrder mod_auth_file.c")
      << QStringLiteral("AuthUserFile ") + quoted(workDir_ + QStringLiteral("/passwd"))
      << QStringLiteral("AuthGroupFile ") + quoted(workDir_ + QStringLiteral("/group"))
      << QStringLiteral("RequireValidShell off")
      << QStringLiteral("User ") + QString::fromLocal8Bit(pw->pw_name)
      << QStringLiteral("Group ") + groupName
      << QStringLiteral("Umask 022")
      << QStringLiteral("AllowOverwrite on")
      << QStringLiteral("MaxInstances 100")
      << QStringLiteral("TimeoutIdle 120")
      << QStringLiteral("LogFormat commands \"%m %J\"")
      << QStringLiteral("ExtendedLog ") + quoted(workDir_ + QStringLiteral("/commands.log")) + QStringLiteral(" ALL commands");
    // As root the test account has uid 0, which proftpd turns away unless RootLogin is on. Without
    // root there are no capabilities to manage, so that engine is switched off.
    if (chrooted_)
        c << QStringLiteral("DefaultRoot ~") << QStringLiteral("RootLogin on");
    else
        c << QStringLiteral("CapabilitiesEngine off");
    // A limit of 0 writes no directive, so the daemon applies no such limit.
    if (options_.maxClientsPerHost > 0)
        c << QStringLiteral("MaxClientsPerHost %1").arg(options_.maxClientsPerHost);
    if (options_.uploadKBPerSecond > 0)
        c << QStringLiteral("TransferRate STOR %1").arg(options_.uploadKBPerSecond);
    QFile conf(workDir_ + QStringLiteral("/proftpd.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || conf.write((c.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        error_ = QStringLiteral("proftpd test server: unable to write its configuration.");
        return false;
    }
    return true;
}

bool ProftpdTestServer::startOnce(int port)
{
    // The port is part of the configuration, so the file is written anew for each attempt.
    if (!writeConfig(port))
        return false;
    QFile::remove(workDir_ + QStringLiteral("/proftpd.pid"));
    process_ = std::make_unique<QProcess>();
    // Joins both output channels, so that the message for a failed start includes what the daemon
    // wrote to its error output.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that stop() reaches the session processes
    // too; gone with the test process however that ends.
    process_->setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    // With -n the daemon stays in the foreground, so the process watched here is the daemon itself
    // and not a parent that exits at once.
    process_->start(QString::fromLatin1(Daemon),
                    {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), workDir_ + QStringLiteral("/proftpd.conf")});
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("Unable to start proftpd: ") + process_->errorString();
        process_.reset();
        return false;
    }
    QDeadlineTimer deadline(15000);
    // Ends early when the daemon exits, for instance because the port was taken in the meantime,
    // instead of using up the 15 seconds.
    while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
        if (listening(port)) {
            port_ = port;
            return true;
        }
        // Serves as the pause between two looks at the table and also lets QProcess notice that
        // the daemon has ended.
        process_->waitForFinished(50);
    }
    // The output has to be read before stop(), which destroys process_. stop() leaves error_
    // alone, so the message survives it.
    error_ = QStringLiteral("proftpd test server did not start: ") + QString::fromUtf8(process_->readAll());
    stop();
    return false;
}

bool ProftpdTestServer::start()
{
    // Makes a second start() a restart, and error_ then speaks only of the new one.
    stop();
    error_.clear();
    if (!available()) {
        error_ = QStringLiteral("proftpd is not installed (Debian package proftpd-basic).");
        return false;
    }
    // Another process may take the free port before the daemon binds it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = freePort();
        if (port > 0 && startOnce(port))
            return true;
    }
    // error_ keeps the message of the last attempt that got as far as startOnce().
    return false;
}

void ProftpdTestServer::stop()
{
    if (process_) {
        // The negative pid in the kill calls below addresses a process group. That works because
        // the child made itself the leader of its own group, whose number is its pid.
        const qint64 pid = process_->processId();
        if (pid > 0 && process_->state() != QProcess::NotRunning) {
            // The whole group: session processes outlive the master otherwise.
            ::kill(-pid_t(pid), SIGTERM);
            // The daemon has five seconds to end by itself; after that the group is killed
            // outright, with up to five more seconds to collect the process.
            if (!process_->waitForFinished(5000)) {
                ::kill(-pid_t(pid), SIGKILL);
                process_->waitForFinished(5000);
            }
        }
        process_.reset();
    }
    // A port of 0 marks a server that is not running.
    port_ = 0;
}

bool ProftpdTestServer::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

QStringList ProftpdTestServer::commands() const
{
    QFile file(workDir_ + QStringLiteral("/commands.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // If the daemon writes on at its old position after clearCommands() has emptied the log, the
    // gap before the new text reads as NUL bytes. They are removed here, or they would stick to
    // the first command.
    for (const QString& line : QString::fromUtf8(file.readAll().replace('\0', "")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.trimmed();
    return lines;
}

namespace {
// The daemon's session processes (one per connection still being served).
int sessionCount(qint64 daemon)
{
    int n = 0;
    // Looks through the numeric folders of /proc, one for each process, and counts those whose
    // parent is the daemon.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this line; it no longer counts then.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after ")".
        const QByteArray text = stat.readAll();
        // Skipping ")" and the blank makes the state field 0 and the parent field 1: "812
        // (proftpd) S 800 ..." leaves "S", "800" and so on, so 812 counts as a session of daemon
        // 800.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == daemon)
            ++n;
    }
    return n;
}
} // namespace

void ProftpdTestServer::waitForSessionsToEnd()
{
    // A connection the client has dropped is still served (and logged) by its
    // own process for a moment.
    if (!process_ || process_->state() != QProcess::Running)
        return;
    const qint64 daemon = process_->processId();
    QDeadlineTimer deadline(10000);
    // Gives up silently after ten seconds, so returning is no proof that the sessions are gone.
    while (sessionCount(daemon) > 0 && !deadline.hasExpired())
        QThread::msleep(10);
}

void ProftpdTestServer::clearCommands()
{
    // The daemon keeps the log open: empty it in place.
    QFile file(workDir_ + QStringLiteral("/commands.log"));
    // A removed log would still be written to through the daemon's open handle, where commands()
    // could not find it. A log that does not exist yet is left alone.
    if (file.exists())
        file.resize(0);
}
