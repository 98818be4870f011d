/*
 * Turns a failure cause into the sentence shown to the user, and classifies a server error into a
 * cause: by SQLSTATE when one is given, else by matching libpq's message text.
 */
#include "common/core/DbFailure.h"

namespace orvane {

QString failureText(DbFailure failure) {
    switch (failure) {
    case DbFailure::Busy:
        return QStringLiteral("数据库忙,请重试");
    case DbFailure::Denied:
        return QStringLiteral("数据库拒绝了此操作(权限不足),请联系管理员");
    case DbFailure::BadPassword:
        return QStringLiteral("数据库密码错误,请检查设置中的数据库密码");
    case DbFailure::Unreachable:
        return QStringLiteral("无法连接数据库服务器,请检查网络或服务器");
    case DbFailure::Timeout:
        return QStringLiteral("服务器无响应,请检查网络或服务器");
    case DbFailure::None:
    case DbFailure::Other:
        break;
    }
    // None and Other fall through to the empty text, so withFailureText leaves the message
    // unchanged for them.
    return QString();
}

QString withFailureText(const QString &message, DbFailure failure) {
    const QString cause = failureText(failure);
    // Example: message "X" with Busy becomes "X", a newline, then the busy sentence.
    return cause.isEmpty() ? message : message + QLatin1Char('\n') + cause;
}

DbFailure serverFailureOf(const QByteArray &sqlState, const QString &message) {
    if (!sqlState.isEmpty()) {
        if (sqlState == "42501")
            return DbFailure::Denied; // insufficient_privilege
        if (sqlState == "55P03" || sqlState == "40P01" || sqlState == "40001")
            return DbFailure::Busy; // lock_not_available, deadlock, serialization failure
        if (sqlState == "28P01")
            return DbFailure::BadPassword;
        // Checked after 28P01 so that a wrong password keeps its own cause; every other code of
        // the 28 class counts as Denied.
        if (sqlState.startsWith("28"))
            return DbFailure::Denied; // the role may not log in here
        if (sqlState == "57014")
            return DbFailure::Timeout; // statement_timeout
        if (sqlState.startsWith("08") || sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03")
            return DbFailure::Unreachable; // connection lost, server shut down or starting
        // An unlisted SQLSTATE gives Other without looking at the message.
        return DbFailure::Other;
    }
    // A connect that failed: libpq's messages (the server's own for a refused login).
    const QString m = message.toLower();
    if (m.contains(QLatin1String("password authentication failed")) ||
        m.contains(QLatin1String("no password supplied")) || m.contains(QLatin1String("password is empty")))
        return DbFailure::BadPassword;
    if (m.contains(QLatin1String("permission denied")) || m.contains(QLatin1String("no pg_hba.conf entry")) ||
        m.contains(QLatin1String("is not permitted to log in")) ||
        (m.contains(QLatin1String("role ")) && m.contains(QLatin1String("does not exist"))))
        return DbFailure::Denied;
    if (m.contains(QLatin1String("timeout expired")) || m.contains(QLatin1String("did not answer")))
        return DbFailure::Timeout;
    if (m.contains(QLatin1String("could not connect")) || m.contains(QLatin1String("connection refused")) ||
        m.contains(QLatin1String("could not translate host name")) ||
        m.contains(QLatin1String("no route to host")) ||
        m.contains(QLatin1String("network is unreachable")) ||
        m.contains(QLatin1String("server closed the connection")) ||
        m.contains(QLatin1String("connection to server")) ||
        m.contains(QLatin1String("the database system is")))
        return DbFailure::Unreachable;
    // An empty message with no SQLSTATE also ends here.
    return DbFailure::Other;
}

} // namespace orvane
