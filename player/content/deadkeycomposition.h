#pragma once

#include <QMap>
#include <QString>

// The on-screen keyboard's dead keys: a fixed table of 20 dead-key texts and
// the ASCII letters they combine with (777 entries), the same for every
// layout. A composed text is the letter with the dead key's combining mark in
// normalisation form C (one precomposed character where Unicode has one,
// else the letter followed by the mark); the hyphen-minus gives the letters
// with stroke, the apostrophe gives ç and Ç for c and C.
class DeadKeyComposition
{
public:
    DeadKeyComposition();

    // The text typed for a clicked key's text after the dead key deadKey:
    // the accent alone for Space, the table's entry, else text then deadKey.
    QString compose(const QString &text, const QString &deadKey) const;
    int size() const;

private:
    void add(const QString &deadKey, const QString &letters, QChar mark, bool upper = true);

    // base letter -> dead-key text -> composed text
    QMap<QString, QMap<QString, QString>> m_table;
};
