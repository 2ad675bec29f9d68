#pragma once

#include <QTextCodec>

// Code page 437, the names of zip entries without the UTF-8 flag, from a
// table in memory. The system's codec of that name asks ICU for a new
// converter on every name (an archive's directory is decoded twice per
// extraction); this one costs a table look-up per byte.
class CodePage437Codec : public QTextCodec
{
public:
    // The process-wide codec (Qt deletes registered codecs at exit).
    static QTextCodec *instance();

    QByteArray name() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override;

private:
    CodePage437Codec() = default;
};
