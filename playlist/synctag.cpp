/*
 * Fills a key and value pair from an XML element, or through two setters that share updateValidity
 * for the flags.
 */
#include "playlist/synctag.h"

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcSyncTag, "playback.data.synctag")

SyncTag SyncTag::fromXml(const QDomNode &node)
{
    const QString className = QStringLiteral("SyncTag");
    SyncTag tag;
    if (node.isNull()) {
        logNullElement(lcSyncTag, className);
        return tag;
    }
    bool error = false;
    tag.m_key = readStringAttribute(node.toElement(), QStringLiteral("key"), true, className, error);
    // The count covers comments and text as well as elements; on a mismatch the key is kept and
    // the value stays empty.
    if (node.childNodes().count() == 1) {
        tag.m_value = node.firstChild().toElement().text();
    } else {
        qCCritical(lcSyncTag, "%s: Unexpected amount of children. Only 1 supported.", qUtf8Printable(className));
        error = true;
    }
    tag.setRead(error);
    return tag;
}

void SyncTag::setKey(const QString &key)
{
    m_key = key;
    updateValidity();
}

void SyncTag::setValue(const QString &value)
{
    m_value = value;
    updateValidity();
}

void SyncTag::updateValidity()
{
    m_isNull = false;
    // The setters may come in either order: the second one completes the pair.
    if (!m_key.isEmpty() && !m_value.isEmpty())
        m_isValid = true;
}

} // namespace ov::psdata
