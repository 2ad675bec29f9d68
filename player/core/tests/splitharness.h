#pragma once

#include "corefixture.h"
#include "fakecontentitem.h"
#include "player/core/abstractsplit.h"

#include <QImage>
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
                             m_items.push_back(std::make_unique<FakeContentItem>(m_engine, player, m_loadDelay));
                         });
        split.createPlayers();
        m_splits.append(&split);
    }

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
    std::vector<std::unique_ptr<FakeContentItem>> m_items;
};
