#pragma once

#include "corefixture.h"
#include "fakecontentitem.h"
#include "player/core/abstractsplit.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

// What the window does for its splits in the tests: a fake content item for
// every announced player, and the 100 ms tick.
class SplitHarness
{
public:
    explicit SplitHarness(QQmlEngine &engine, int loadDelay = 10) : m_engine(engine), m_loadDelay(loadDelay)
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            for (AbstractSplit *split : m_splits)
                split->doLoop();
        });
    }

    // Items for the split's players (connect before createPlayers), then the
    // players, then the split joins the tick.
    void add(AbstractSplit &split)
    {
        QObject::connect(&split, &AbstractSplit::playerCreated, &split,
                         [this](AbstractSplit *, PlayerController *player) {
                             const int type = int(player->getPlayerType());
                             m_items.push_back(std::make_unique<FakeContentItem>(
                                 m_engine, player, m_delays.value(type, m_loadDelay), !m_failing.contains(type)));
                             m_itemTypes.push_back(type);
                         });
        split.createPlayers();
        m_splits.append(&split);
    }

    // The items of this kind of player fail every load, as the window's do
    // for a medium they cannot decode or a page they cannot reach.
    // From now on, also for the items made already.
    void failLoadsOf(PlayerController::PlayerType type, bool fail = true)
    {
        if (fail)
            m_failing.insert(int(type));
        else
            m_failing.remove(int(type));
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_itemTypes.at(i) == int(type))
                m_items.at(i)->set("loadResult", !fail);
        }
    }

    // The items of this kind of player take delay ms for every load (those
    // made from now on).
    void delayLoadsOf(PlayerController::PlayerType type, int delay) { m_delays.insert(int(type), delay); }

    void start() { m_tick.start(100); }
    void stop() { m_tick.stop(); }

    // Real image files in the media folder.
    static void writeImages(const QStringList &names)
    {
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (const QString &name : names) {
            QDir().mkpath(corefixture::mediaDir());
            if (!image.save(corefixture::mediaDir() + name, "PNG"))
                qFatal("cannot write %s", qPrintable(name));
        }
    }

private:
    QQmlEngine &m_engine;
    int m_loadDelay;
    QTimer m_tick;
    QList<AbstractSplit *> m_splits;
    QSet<int> m_failing;
    QHash<int, int> m_delays;
    std::vector<std::unique_ptr<FakeContentItem>> m_items;
    std::vector<int> m_itemTypes;
};
