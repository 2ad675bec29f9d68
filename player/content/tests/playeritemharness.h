#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

class QQuickItem;
class QQuickWindow;

// One player item of the resources (":/qml/<type>.qml") in a window of the
// item's size, inside a split rectangle, with the context the window QML
// gives it: "config" (the test's settings), "sysinfo" (Linux),
// "windowController" (loadResource) and "hwPlugin" (none).
class PlayerItemHarness : public QObject
{
    Q_OBJECT

public:
    // declarations: more QML inside the item's braces ("contentItem: Rectangle {...}").
    PlayerItemHarness(const QString &type, QObject *controller, QObject *split, const QString &declarations = QString(),
                      int width = 400, int height = 300);
    ~PlayerItemHarness() override;

    bool isReady() const { return m_item != nullptr; }
    QString errorString() const { return m_error; }

    QQmlEngine *engine() { return &m_engine; }
    QQuickWindow *window() const { return m_window; }
    QQuickItem *item() const { return m_item; }
    QQuickItem *splitRect() const { return m_splitRect; }
    // The item's contentItem.
    QQuickItem *contentItem() const;
    // Its child of QML type ShaderTransition.
    QQuickItem *shaderItem() const;

    // The text of a resource or file, as the window controller gives it.
    Q_INVOKABLE QString loadResource(const QString &path) const;

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_root;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_splitRect = nullptr;
    QQuickItem *m_item = nullptr;
    QString m_error;
};
