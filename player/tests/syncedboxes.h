#pragma once

#include "core/tests/corefixture.h"
#include "core/tests/netnsbridge.h"
#include "playerprocess.h"
#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Two boxes of one sync group, as a synced installation has them: each its
// own box root (a copy of the test's, with its own box id), bus, X server and
// network namespace on a shared bridge, and a player playing two pictures of
// secondsPerSpot seconds each in a loop. The two-process test and the skew
// benchmark share it.
class SyncedBoxes
{
public:
    // The player's line for each switch to a new spot.
    static QString switchLine() { return QStringLiteral("Handing off current player from"); }

    explicit SyncedBoxes(int secondsPerSpot)
    {
        if (!NetnsBridge::possible()) {
            m_error = QStringLiteral("network namespaces need root and the ip tool");
            return;
        }
        m_network = std::make_unique<NetnsBridge>(QStringLiteral("ovplay"));
        if (!m_network->create()) {
            m_error = QStringLiteral("network namespaces cannot be made here");
            return;
        }
        writePlaylist(secondsPerSpot);
        const QString own = ov::test::boxRoot().prefix();
        m_other = std::make_unique<QTemporaryDir>(own + QStringLiteral("/otherbox-XXXXXX"));
        storeSettings(QStringLiteral("box-b"));
        copyTree(own + QStringLiteral("/opt"), m_other->path() + QStringLiteral("/opt"));
        storeSettings(QStringLiteral("box-a"));
        for (int box = 0; box < 2; ++box) {
            const QString prefix = box == 0 ? own : m_other->path();
            auto display = std::make_unique<ov::test::XvfbDisplay>(
                QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x720x24")});
            auto bus = std::make_unique<ov::test::PrivateBus>(prefix + QStringLiteral("/opt/orvanta/data/run/ovbus"));
            const QString ns = m_network->box(box + 1);
            if (!display->isRunning() || !bus->isRunning() || ns.isEmpty()) {
                m_error = QStringLiteral("box %1: %2 %3").arg(box).arg(display->errorString(), bus->errorString());
                return;
            }
            QProcessEnvironment env = display->environment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
            env.insert(QStringLiteral("ORVANTA_PATH_PREFIX"), prefix);
            m_environments.push_back(env);
            m_namespaces << ns;
            m_displays.push_back(std::move(display));
            m_buses.push_back(std::move(bus));
        }
    }

    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // Starts both players.
    void start()
    {
        for (int box = 0; box < 2; ++box)
            m_players.push_back(std::make_unique<PlayerProcess>(
                QStringList(), m_environments.at(size_t(box)),
                QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_namespaces.at(box)}));
    }
    PlayerProcess &player(int box) { return *m_players.at(size_t(box)); }

    // The follower's line for each switch command of its leader it obeys.
    static QString commandLine() { return QStringLiteral("Triggering synced SWITCH to next spot"); }

    // The follower's switches since its first obeyed command (when it was in
    // sync with its leader): how many came on a command, and how many on its
    // own clock (no command left over for it). Commands that come while the
    // next spot is still loading are carried out together or one after the
    // other once it is ready, so each command pays for one switch, in the
    // order the follower printed them (not by arrival times).
    struct FollowerSwitches
    {
        int commanded = 0;
        int own = 0;
    };
    FollowerSwitches followerSwitches()
    {
        FollowerSwitches result;
        bool synced = false;
        int commands = 0;
        const QStringList lines = player(1).output().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.contains(commandLine())) {
                synced = true;
                ++commands;
            } else if (synced && line.contains(switchLine())) {
                if (commands > 0) {
                    --commands;
                    ++result.commanded;
                } else {
                    ++result.own;
                }
            }
        }
        return result;
    }

    // The follower's sync and hand-over lines (its whole log is too long for
    // a failure message), to tell a missed command from a switch on its own
    // clock or a spell as candidate or leader.
    QString followerLog()
    {
        QString result;
        const QStringList lines = player(1).output().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.contains(QLatin1String("comm.syncmanager:")) || line.contains(QLatin1String("state changed"))
                || line.contains(switchLine()))
                result += line + QLatin1Char('\n');
        }
        return result;
    }

    // For each switch of box 1, the distance in ms to the nearest switch of
    // box 0 (the leader switches first, the follower on its command).
    QList<qint64> skews()
    {
        const QList<qint64> first = player(0).timesOf(switchLine());
        const QList<qint64> second = player(1).timesOf(switchLine());
        QList<qint64> result;
        for (qint64 time : second) {
            qint64 best = -1;
            for (qint64 other : first) {
                if (best < 0 || qAbs(other - time) < best)
                    best = qAbs(other - time);
            }
            if (best >= 0)
                result.append(best);
        }
        return result;
    }

    ~SyncedBoxes()
    {
        for (auto &player : m_players)
            player->terminate();
        for (auto &player : m_players)
            player->waitForExit();
        m_players.clear();
    }

private:
    static void writePlaylist(int seconds)
    {
        using namespace corefixture;
        BlockSpec block = simpleBlock(1, {1, 2});
        const QColor colours[] = {Qt::red, Qt::blue};
        for (int i = 0; i < 2; ++i) {
            block.instances[0].spots[i].duration = seconds;
            QImage picture(160, 90, QImage::Format_RGB32);
            picture.fill(colours[i]);
            QDir().mkpath(mediaDir());
            picture.save(mediaDir() + block.instances[0].spots[i].file);
        }
        writeFile(QString::fromStdString(paths::getDefaultPlaylistFile(1)),
                  playlistXml({SplitSpec()}, {{block}}).toUtf8());
    }

    static void storeSettings(const QString &boxId)
    {
        PlayerProcess::storeSettings({{QStringLiteral("SYNC_GROUP"), QStringLiteral("4")},
                                      {QStringLiteral("SYNC_MULTICAST_IP"), QStringLiteral("239.255.42.9")},
                                      {QStringLiteral("SYNC_UDP_PORT"), QStringLiteral("56991")},
                                      {QStringLiteral("SYNC_ENABLE_SYNCED_SWITCH"), QStringLiteral("true")},
                                      // A box whose leader is silent for the heartbeat timeout
                                      // rightly leads itself. A sanitizer build among 15 tests
                                      // at once can stall a player for seconds (a 2 s spot was
                                      // seen to play 5 s), so the boxes of a test give their
                                      // leader longer than the 700 ms of a real installation.
                                      {QStringLiteral("SYNC_HEARTBEAT_TIMEOUT_MS"), QStringLiteral("5000")}},
                                     boxId);
    }

    static void copyTree(const QString &from, const QString &to)
    {
        QDirIterator entries(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QString target = to + path.mid(from.size());
            if (entries.fileInfo().isDir())
                QDir().mkpath(target);
            else if (entries.fileInfo().isFile())
                QFile::copy(path, target);
        }
    }

    QString m_error;
    std::unique_ptr<NetnsBridge> m_network;
    std::unique_ptr<QTemporaryDir> m_other;
    std::vector<std::unique_ptr<ov::test::XvfbDisplay>> m_displays;
    std::vector<std::unique_ptr<ov::test::PrivateBus>> m_buses;
    std::vector<QProcessEnvironment> m_environments;
    QStringList m_namespaces;
    std::vector<std::unique_ptr<PlayerProcess>> m_players;
};
