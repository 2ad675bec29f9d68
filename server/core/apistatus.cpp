/*
 * Supplies the default texts of a status from a table keyed by its code. Both constructors end in
 * fillEmptyTexts(), so the filling is done once, at construction, and the getters just return the
 * members.
 */
#include "core/apistatus.h"

#include <QHash>

namespace {

// The table's braces fill these by position, message before reason phrase, which is the reverse of
// the constructor that takes both.
struct Texts
{
    QString name;
    QString message;
    QString reasonPhrase;
};

// Built on the first call, which C++ makes safe across threads, and not changed afterwards.
const QHash<int, Texts> &texts()
{
    static const QHash<int, Texts> table{
        {0, {QStringLiteral("NO_REPLY"), QStringLiteral("No reply received"), QStringLiteral("No reply")}},
        {200, {QStringLiteral("SUCCESS"), QStringLiteral("OK"), QStringLiteral("OK")}},
        {400, {QStringLiteral("BAD_REQUEST"), QStringLiteral("Bad request"), QStringLiteral("Bad request")}},
        {401, {QStringLiteral("UNAUTHORIZED"), QStringLiteral("Unauthorized"), QStringLiteral("Unauthorized")}},
        {404, {QStringLiteral("NOT_FOUND"), QStringLiteral("No such file or directory"), QStringLiteral("Not found")}},
        {415,
         {QStringLiteral("INVALID_JSON"), QStringLiteral("Unexpected message format. No valid JSON object."),
          QStringLiteral("Unsupported Media Type")}},
        {420,
         {QStringLiteral("MISSING_TYPE"), QStringLiteral("Unexpected message format. Type key missing."),
          QStringLiteral("Policy Not Fulfilled")}},
        {500,
         {QStringLiteral("UNKNOWN_ERROR"), QStringLiteral("Unknown Error occurred."),
          QStringLiteral("Internal Server Error")}},
        {501,
         {QStringLiteral("NOT_IMPLEMENTED"), QStringLiteral("Message type not implemented"),
          QStringLiteral("Not Implemented")}},
        {503,
         {QStringLiteral("SERVICE_UNAVAILABLE"), QStringLiteral("Service unavailable"),
          QStringLiteral("Service unavailable")}},
    };
    return table;
}

} // namespace

// The last text is the message, not the reason: ApiStatus(404, "GONE", "No box") keeps both texts
// and takes the reason "Not found" from the table.
ApiStatus::ApiStatus(int code, const QString &name, const QString &message)
    : ApiStatus(code, name, QString(), message)
{
}

ApiStatus::ApiStatus(int code, const QString &name, const QString &reasonPhrase, const QString &message)
    : m_code(code)
    , m_name(name)
    , m_reasonPhrase(reasonPhrase)
    , m_message(message)
{
    fillEmptyTexts();
}

void ApiStatus::fillEmptyTexts()
{
    const auto found = texts().constFind(m_code);
    // A code the table lacks, such as 403, keeps its empty texts.
    if (found == texts().constEnd())
        return;
    // Each text is filled on its own, so a listed code cannot be given an empty text on purpose.
    if (m_name.isEmpty())
        m_name = found->name;
    if (m_reasonPhrase.isEmpty())
        m_reasonPhrase = found->reasonPhrase;
    if (m_message.isEmpty())
        m_message = found->message;
}
