#include "bus/commondetails.h"

#include "base/version.h"

#include <QPointer>

CommonDetails *CommonDetails::instance(QObject *parent)
{
    // A QPointer, so that a root object destroyed with its details lets a
    // later registration create them anew instead of handing out a dangling
    // pointer.
    static QPointer<CommonDetails> details;
    if (!details)
        details = new CommonDetails(parent);
    return details;
}

CommonDetails::CommonDetails(QObject *parent)
    : QObject(parent)
{
}

QString CommonDetails::version() const
{
    return QString::fromLatin1(ov::systemVersion);
}
