/*
 * Gives a row value as text and reads a single text result from a connection.
 */
#include "common/core/Engine.h"

namespace orvane {

QString ValueView::text() const {
    switch (type) {
    case ValueType::Text:
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    case ValueType::Integer:
        return QString::number(i);
    case ValueType::Real:
        return QString::number(r, 'g', 15);
    default:
        return QString();
    }
}

QString queryText(Connection &connection, const QByteArray &sql, const std::vector<SqlValue> &params) {
    std::unique_ptr<Cursor> c = connection.query(sql, params);
    // query never returns null, and a failed cursor's first next() is false, so a failure gives
    // "".
    return c->next() ? c->value(0).text() : QString();
}

} // namespace orvane
