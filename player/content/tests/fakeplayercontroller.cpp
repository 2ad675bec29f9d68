/*
 * Lets a test drive the fake from one side and QML from the other. The test's setters store a
 * value before they emit its change signal, so a binding that reads the property again gets the
 * new one; the calls that QML makes go through record() into one list.
 */
#include "fakeplayercontroller.h"

FakePlayerController::FakePlayerController(int width, int height, QObject *parent)
    : QObject(parent), m_width(width), m_height(height)
{
}

void FakePlayerController::setContentUrl(const QString &url)
{
    m_contentUrl = url;
    emit contentUrlChanged();
}

void FakePlayerController::setGeometry(int x, int y, int width, int height)
{
    m_width = width;
    m_height = height;
    // x and y are not stored and travel in these signals only; all four are emitted even when
    // nothing changed.
    emit xChanged(x);
    emit yChanged(y);
    emit widthChanged(width);
    emit heightChanged(height);
}

void FakePlayerController::setBackground(const QColor &colour)
{
    m_backgroundColor = colour;
    emit backgroundChanged();
}

QStringList FakePlayerController::callsStartingWith(const QString &prefix) const
{
    QStringList result;
    for (const QString &call : calls) {
        if (call.startsWith(prefix))
            result << call;
    }
    return result;
}

void FakePlayerController::setVisible(bool visible)
{
    record(QStringLiteral("setVisible ") + (visible ? QStringLiteral("true") : QStringLiteral("false")));
}

void FakePlayerController::setDuration(int ms)
{
    duration = ms;
    record(QStringLiteral("setDuration ") + QString::number(ms));
}

void FakePlayerController::record(const QString &call)
{
    // Appended before the signal, so a slot of called() finds the call already in the list.
    calls << call;
    emit called(call);
}
