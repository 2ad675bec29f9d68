/*
 * Builds a small QML scene around one player item and gives the test access to its parts. The
 * constructor registers the QML types, fills the root context, creates the window from generated
 * text and then finds the objects by their objectName. If creation fails, m_error is set and the
 * item pointer stays null, which is what isReady() looks at.
 */
#include "playeritemharness.h"

#include "content/playercontenttypes.h"
#include "settings/config.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Has Q_OBJECT inside a .cpp file, hence the .moc include at the end.
class TestSystemInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int operatingsystem READ operatingsystem CONSTANT)

public:
    using QObject::QObject;
    int operatingsystem() const { return 2; } // OS_GNULinux
};

} // namespace

PlayerItemHarness::PlayerItemHarness(const QString &type, QObject *controller, QObject *split,
                                     const QString &declarations, int width, int height)
{
    // QML types are registered for the whole process, so a second harness need not do it again.
    static bool registered = false;
    if (!registered) {
        registerPlayerContentTypes();
        registered = true;
    }
    // The names must be in the context before create(), as the item's bindings look them up then.
    QQmlContext *context = m_engine.rootContext();
    context->setContextProperty(QStringLiteral("config"), Config::instance());
    context->setContextProperty(QStringLiteral("sysinfo"), new TestSystemInfo(this));
    context->setContextProperty(QStringLiteral("windowController"), this);
    context->setContextProperty(QStringLiteral("hwPlugin"), nullptr);
    context->setContextProperty(QStringLiteral("testController"), controller);
    context->setContextProperty(QStringLiteral("testSplit"), split);

    // Width and height fill %1 and %2 first. type and declarations go in together in one call, so
    // a "%1" inside the declarations is left as it is.
    const QString qml = QStringLiteral(
                            "import QtQuick 2.15\nimport QtQuick.Window 2.0\nimport \"qrc:/qml\"\n"
                            "Window { visible: true; width: %1; height: %2; color: \"black\"\n"
                            "  Rectangle { objectName: \"splitRect\"; id: splitRect; width: %1; height: %2\n"
                            "    property color splitColor: \"transparent\"; color: splitColor\n"
                            "    property Item activeContentItem: null\n"
                            "    %3 { objectName: \"playerItem\"; controller: testController; split: testSplit;"
                            " splitRect: splitRect\n%4 } } }\n")
                            .arg(width)
                            .arg(height)
                            .arg(type, declarations);
    QQmlComponent component(&m_engine);
    component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/harness.qml")));
    // m_root owns the whole tree; the window and item pointers found below only borrow from it.
    m_root.reset(component.create());
    if (!m_root) {
        m_error = component.errorString();
        return;
    }
    m_window = qobject_cast<QQuickWindow *>(m_root.get());
    m_splitRect = m_root->findChild<QQuickItem *>(QStringLiteral("splitRect"));
    m_item = m_root->findChild<QQuickItem *>(QStringLiteral("playerItem"));
    if (!m_item)
        m_error = QStringLiteral("no player item");
}

// Members are destroyed in reverse order, so the objects in m_root go before the engine that runs
// them.
PlayerItemHarness::~PlayerItemHarness() = default;

QQuickItem *PlayerItemHarness::contentItem() const
{
    return m_item ? m_item->property("contentItem").value<QQuickItem *>() : nullptr;
}

QQuickItem *PlayerItemHarness::shaderItem() const
{
    if (!m_item)
        return nullptr;
    const auto children = m_item->childItems();
    for (QQuickItem *child : children) {
        // A property that does not exist gives an invalid variant, so the child is known by having
        // a shaderSource, not by its class.
        if (child->property("shaderSource").isValid())
            return child;
    }
    return nullptr;
}

QString PlayerItemHarness::loadResource(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

#include "playeritemharness.moc"
