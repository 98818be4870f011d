#pragma once
// The teacher windows' messages, as the school sees them. Immutable; any thread.
#include "common/ui/Dialogs.h"

namespace orvane::teacher {

inline const Message OpenFailed{QStringLiteral("对不起,打开老师数据库失败,请检查是否数据库被打开！"),
                                Icon::Information, QStringLiteral("提示")};
inline const Message BindFailed{QStringLiteral("对不起,连接数据库失败！"), Icon::Information,
                                QStringLiteral("错误")};

// The add window.
inline const Message NumberEmpty{QStringLiteral("对不起,老师编号不能为空,编号为工牌上编号！"),
                                 Icon::Information, QStringLiteral("错误")};
inline const Message NameEmpty{QStringLiteral("对不起,老师姓名不能为空！"), Icon::Information,
                               QStringLiteral("提示")};
inline const Message NumberExists{QStringLiteral("对不起,该老师的编号已经存在,不能重复添加！"),
                                  Icon::Exclamation, QStringLiteral("警告")};
inline const Message Added{QStringLiteral("恭喜:新增老师成功！"), Icon::Information, QStringLiteral("成功")};
inline const Message AddFailed{QStringLiteral("对不起,新增老师数据失败！"), Icon::Information,
                               QStringLiteral("错误")};

// The list window.
inline const Message KeywordEmpty{QStringLiteral("请输入必要的关键字！"), Icon::Exclamation, {}};
inline const Message NotFound{QStringLiteral("对不起,没有找到相关相关信息！"), Icon::Information, {}};
// A list that could not be read is told, never shown as an empty table or "not found".
inline const Message ReadFailed{
    QStringLiteral("对不起,读取老师数据失败,请稍后再试！"), Icon::Information, {}};
inline const Message ActionQuestion{QStringLiteral("该操作不可逆,是否确定要执行？"), Icon::Question, {}};
inline const Message ActionDone{QStringLiteral("恭喜:操作用户成功！"), Icon::Information, {}};
inline const Message ActionFailed{QStringLiteral("对不起,操作用户失败！"), Icon::Information, {}};
inline const Message ActionUnknown{QStringLiteral("操作用户时出现未知错误！"), Icon::Information, {}};

} // namespace orvane::teacher
