#pragma once
// The texts of the causes of a failed database operation (DbFailure, Engine.h), the same in
// every window, the desk and the tools. Thread-safe.
#include "common/core/Engine.h"

#include <QString>

namespace orvane {

// A sentence for the person at the window: "数据库忙,请重试" (only for a lock wait),
// "数据库拒绝了此操作(权限不足),请联系管理员", "数据库密码错误,…", "服务器无响应,…",
// "无法连接数据库服务器,…"; "" for None and Other, where the window's own message says it all.
QString failureText(DbFailure failure);

// The message text with its cause on a line of its own, when the cause has a text.
QString withFailureText(const QString &message, DbFailure failure);

// The cause of a server's refusal or error: by SQLSTATE when there is one (sqlState may be
// empty), else by libpq's message (a failed connect has no SQLSTATE).
DbFailure serverFailureOf(const QByteArray &sqlState, const QString &message);

} // namespace orvane
