#pragma once

#include "playlist/attributesource.h"

#include <QDomElement>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace ov::psdata {

// "playback.data.playlistdata": the attribute readers below.
Q_DECLARE_LOGGING_CATEGORY(lcPlaylistData)

// A logging category getter as Q_DECLARE_LOGGING_CATEGORY declares it.
using CategoryFunction = const QLoggingCategory &(*)();

// Base of every playlist model class. A model object is a plain value: it is
// read once by its class's fromXml and then only copied. The two flags tell
// whether it was read at all (isNull) and whether it was read without error
// (isValid). A lookup that finds nothing returns a default object, which is
// recognised by isNull.
//
// Model objects take no locks: one thread builds an object and hands a copy
// to another; the Qt containers inside make that copy cheap.
class PlaylistData
{
public:
    virtual ~PlaylistData();

    bool isNull() const { return m_isNull; }
    bool isNotNull() const { return !m_isNull; }
    bool isValid() const { return m_isValid; }

protected:
    PlaylistData() = default;
    PlaylistData(const PlaylistData &) = default;
    PlaylistData &operator=(const PlaylistData &) = default;

    // Ends a reader: the object counts as read, and as valid when no error
    // was found while reading it and its children.
    void setRead(bool error)
    {
        m_isNull = false;
        m_isValid = !error;
    }

    bool m_isNull = true;
    bool m_isValid = false;
};

// The attribute readers shared by every fromXml. className is the label the
// calling class puts in front of its messages ("SpotInstance"); error is the
// caller's flag, which the readers only ever set, never reset.

// The attribute's text unchanged (an empty text is no error). A missing
// required attribute logs "<class>: Missing attribute: <name>" and sets
// error; the result is then empty.
QString readStringAttribute(const QDomElement &element, const QString &name, bool required,
                            const QString &className, bool &error);
QString readStringAttribute(const AttributeSource &attributes, const QString &name, bool required,
                            const QString &className, bool &error);

// The attribute as a base-10 number, -1 when it is missing or does not
// convert. Only a required attribute logs ("... Missing attribute: ..." or
// "<class>: <name> is not an int") and sets error.
qint32 readIntAttribute(const QDomElement &element, const QString &name, bool required,
                        const QString &className, bool &error);
qint32 readIntAttribute(const AttributeSource &attributes, const QString &name, bool required,
                        const QString &className, bool &error);

// True when the text is "true" in any letter case or "1"; anything else,
// also a missing optional attribute, is false. Only a missing required
// attribute is an error (the string reader's message).
bool readBoolAttribute(const QDomElement &element, const QString &name, bool required,
                       const QString &className, bool &error);
bool readBoolAttribute(const AttributeSource &attributes, const QString &name, bool required,
                       const QString &className, bool &error);

// The 0-based position of the text in names, matched case-sensitively, or
// -1. A text that is not in the list logs "<class>: Unknown value for
// attribute <name>" on category; setsErrorWhenUnknown decides whether that
// also sets error (a few classes only log it).
qint32 readEnumAttribute(const QDomElement &element, const QString &name, bool required,
                         const QStringList &names, const QString &className, bool &error,
                         CategoryFunction category, bool setsErrorWhenUnknown = true);

// True for "true" in any letter case and for "1".
bool isTrueText(const QString &text);

// Logs "<class>: XML element is null" on category (the first step of every
// reader handed a null element).
void logNullElement(CategoryFunction category, const QString &className);

} // namespace ov::psdata
