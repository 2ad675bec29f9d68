#pragma once

#include <QObject>
#include <QString>

// One key of an on-screen keyboard button, for one set of latched modifiers.
class VirtualKeyboardButtonKey : public QObject
{
    Q_OBJECT

public:
    explicit VirtualKeyboardButtonKey(QObject *parent = nullptr) : QObject(parent) {}

    QString label;
    int keyCode = 0;
    QString text;
    bool dead = false;
    bool layout = false;
    int modifiers = 0;
};
