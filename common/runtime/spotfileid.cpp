/*
 * Tries one anchored pattern with three alternatives and converts the digits of whichever id group
 * took part.
 */
#include "runtime/spotfileid.h"

#include <QRegularExpression>

qint32 spotFileIdFromName(const QString &fileName)
{
    // Group names must be unique within a pattern, so each alternative has its own sfid name.
    static const QRegularExpression pattern(QStringLiteral(
        "^((_(?<sfid0>\\d+)_(v\\.(?<fv0>\\d+))?)|((?<sfid1>\\d+)_(?<fv1>\\d+))|(_(?<sfid2>\\d+)_))"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return 0;
    QString digits;
    for (const char *group : {"sfid0", "sfid1", "sfid2"}) {
        digits = match.captured(QLatin1String(group));
        if (!digits.isEmpty())
            break;
    }
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const quint32 id = digits.toUInt(&ok, 10);
    // Above 4294967295 toUInt fails and gives -1; "_2147483648_" still fits and gives -2147483648.
    return ok ? qint32(id) : -1;
}
