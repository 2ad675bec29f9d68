// Opens the test store in a process of its own (the tests run it under
// another user) and prints what it found: "open=<0|1> writable=<0|1>".
#include "teststore.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestStore store;
    store.setAllowReadOnly(app.arguments().contains(QStringLiteral("--allow-read-only")));
    store.open();
    QTextStream(stdout) << "open=" << int(store.isOpen()) << " writable=" << int(store.isWritable()) << '\n';
    return 0;
}
