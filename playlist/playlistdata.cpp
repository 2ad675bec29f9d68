/*
 * Reads single attributes for the fromXml readers as text, numbers, flags or list positions. The
 * element forms for text and numbers wrap the element as an AttributeSource and forward to the
 * source forms, so both follow the same rules. Flags and list positions start from the text
 * reader, which reports a missing required attribute. A failed read still returns a fallback
 * value, so a caller can read on and check its error flag once at the end.
 */
#include "playlist/playlistdata.h"

#include "playlist/elementattributes.h"

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcPlaylistData, "playback.data.playlistdata")

PlaylistData::~PlaylistData() = default;

QString readStringAttribute(const QDomElement &element, const QString &name, bool required,
                            const QString &className, bool &error)
{
    return readStringAttribute(ElementAttributes(element), name, required, className, error);
}

QString readStringAttribute(const AttributeSource &attributes, const QString &name, bool required,
                            const QString &className, bool &error)
{
    QString value;
    if (attributes.find(name, value))
        return value;
    if (required) {
        qCCritical(lcPlaylistData, "%s: Missing attribute: %s", qUtf8Printable(className), qUtf8Printable(name));
        error = true;
    }
    return QString();
}

qint32 readIntAttribute(const QDomElement &element, const QString &name, bool required,
                        const QString &className, bool &error)
{
    return readIntAttribute(ElementAttributes(element), name, required, className, error);
}

qint32 readIntAttribute(const AttributeSource &attributes, const QString &name, bool required,
                        const QString &className, bool &error)
{
    QString text;
    if (!attributes.find(name, text)) {
        if (required) {
            qCCritical(lcPlaylistData, "%s: Missing attribute: %s", qUtf8Printable(className), qUtf8Printable(name));
            error = true;
        }
        return -1;
    }
    bool ok = false;
    // "12" gives 12, while an empty text, "0x10" and "3000000000", which is past the qint32 range,
    // leave ok false.
    const qint32 value = text.toInt(&ok, 10);
    if (ok)
        return value;
    if (required) {
        qCCritical(lcPlaylistData, "%s: %s is not an int", qUtf8Printable(className), qUtf8Printable(name));
        error = true;
    }
    // An optional attribute with unreadable text ends here silently; the caller cannot tell it
    // from a missing one or from a written -1.
    return -1;
}

bool isTrueText(const QString &text)
{
    // Nothing is trimmed: "TRUE" passes, " true" and "01" do not.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

bool readBoolAttribute(const QDomElement &element, const QString &name, bool required,
                       const QString &className, bool &error)
{
    return isTrueText(readStringAttribute(element, name, required, className, error));
}

bool readBoolAttribute(const AttributeSource &attributes, const QString &name, bool required,
                       const QString &className, bool &error)
{
    return isTrueText(readStringAttribute(attributes, name, required, className, error));
}

qint32 readEnumAttribute(const QDomElement &element, const QString &name, bool required,
                         const QStringList &names, const QString &className, bool &error,
                         CategoryFunction category, bool setsErrorWhenUnknown)
{
    const QString text = readStringAttribute(element, name, required, className, error);
    // A missing attribute arrives as an empty text, so even an optional one takes the
    // unknown-value path below unless names holds an empty entry. With names "a" and "b", "b"
    // gives 1 and "B" gives -1.
    const qint32 index = qint32(names.indexOf(text));
    if (index >= 0)
        return index;
    qCCritical(category, "%s: Unknown value for attribute %s", qUtf8Printable(className), qUtf8Printable(name));
    if (setsErrorWhenUnknown)
        error = true;
    return -1;
}

void logNullElement(CategoryFunction category, const QString &className)
{
    // This only logs: the caller must still return by itself, before setRead, for its object to
    // stay null.
    qCCritical(category, "%s: XML element is null", qUtf8Printable(className));
}

} // namespace ov::psdata
