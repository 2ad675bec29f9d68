/*
 * Turns a comma-separated list of tokens into one flag per worker, where a token switches its
 * worker off: "nonet,nomisc" stops network and misc, and an unset variable leaves all five
 * running.
 */
#include "overseer/workerselection.h"

#include <QStringList>

WorkerSelection WorkerSelection::fromText(const QString &text)
{
    WorkerSelection selection;
    const QStringList tokens = text.split(QLatin1Char(','));
    selection.supervision = !tokens.contains(QLatin1String("nosrvc"));
    selection.misc = !tokens.contains(QLatin1String("nomisc"));
    selection.watson = !tokens.contains(QLatin1String("nowatson"));
    selection.network = !tokens.contains(QLatin1String("nonet"));
    selection.systemLog = !tokens.contains(QLatin1String("nosyslog"));
    return selection;
}

WorkerSelection WorkerSelection::fromEnvironment()
{
    return fromText(qEnvironmentVariable("OV_OVERSEER_SET"));
}
