#ifndef SOAP_TESTS_SOAPXML_H
#define SOAP_TESTS_SOAPXML_H

#include "headendtypes.h"

#include <QXmlStreamReader>

// A written value as the XML that KDSoap makes of it, placed the way the proxy places a body.
inline QByteArray soapXml(KDSoapValue value)
{
    value.setNamespaceUri(Headend::serviceNamespace());
    value.setQualified(true);
    return value.toXml(KDSoapValue::LiteralUse, Headend::serviceNamespace());
}

// The local names of a value's children, in order.
inline QStringList childNames(const KDSoapValue &value)
{
    QStringList out;
    for (const KDSoapValue &child : value.childValues())
        out << child.name();
    return out;
}

inline bool wellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

#endif
