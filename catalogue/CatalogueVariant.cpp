/*
 * Builds the three fixed catalogue variants, for the Project, Shift and Curriculum tables, and
 * checks whether a new name may be stored. Each variant is a function-local static, so it is built
 * once on the first call, even under concurrent first calls, and the returned reference stays
 * valid for the rest of the program. The initialisers fill CatalogueVariant's fields strictly in
 * declaration order, so a field added to the struct must be added at the same position in all
 * three. refusedName builds its message from nameNoun, which reads the variant's label.
 */
#include "catalogue/CatalogueVariant.h"

#include "common/core/Schema.h"

namespace orvane::catalogue {

namespace {
// These are texts that many messages share as their third value; a message that gives none leaves
// that value empty with {}.
const QString Warn = QStringLiteral("警告");
const QString Fail = QStringLiteral("失败");
const QString Exists = QStringLiteral("存在");
const QString Success = QStringLiteral("成功");
} // namespace

const CatalogueVariant &projectVariant() {
    // Sizes are width and height, and rectangles are x, y, width and height, as QRect takes them:
    // the label's {8, 10, 72, 24} spans x 8 to 79.
    static const CatalogueVariant v{
        schema::Project,
        schema::ProjectName,
        QStringLiteral("新增项目"),
        QStringLiteral("项目管理"),
        {430, 73},
        QStringLiteral("项目名称:"),
        {8, 10, 72, 24},
        {68, 10, 268, 24},
        QStringLiteral("添加"),
        {353, 10, 56, 24},
        {186, 281},
        {2, 3, 176, 248},
        QStringLiteral("编辑项目"),
        QStringLiteral("删除项目"),
        QStringLiteral("请输入新项目名称！"),
        QStringLiteral("输入项目"),
        {QStringLiteral("对不起,打开项目数据库失败,请检查是否被占用！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,打开项目数据库失败,请检查是否被占用！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,项目名称不能为空！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,该项目名称已存在！"), Icon::Exclamation, Exists},
        {QStringLiteral("恭喜:新增项目成功！"), Icon::Information, Success},
        {QStringLiteral("对不起,项目添加失败！"), Icon::Error, Fail},
        {QStringLiteral("恭喜:新项目名称保存成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,项目名称修改失败！"), Icon::Information, {}},
        {QStringLiteral("即将删除该项目,是否继续？"), Icon::Question, {}},
        {QStringLiteral("恭喜:项目删除成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,项目删除失败！"), Icon::Information, {}},
    };
    return v;
}

// This follows projectVariant field by field, for the Shift table and its name column.
const CatalogueVariant &shiftVariant() {
    static const CatalogueVariant v{
        schema::Shift,
        schema::ShiftName,
        QStringLiteral("新增班次"),
        QStringLiteral("班次管理"),
        {385, 81},
        QStringLiteral("班次名称:"),
        {8, 8, 96, 32},
        {65, 14, 224, 24},
        QStringLiteral("添加"),
        {308, 14, 56, 24},
        {178, 285},
        {3, 3, 166, 250},
        QStringLiteral("编辑班次"),
        QStringLiteral("删除班次"),
        QStringLiteral("请输入新班次名称！"),
        QStringLiteral("输入班次"),
        {QStringLiteral("对不起,打开班次数据库失败,请检查是否被占用！"), Icon::Error, Fail},
        {QStringLiteral("连接班次数据库失败！"), Icon::Error, Fail},
        {QStringLiteral("对不起,打开班次数据库失败,请检查是否被占用！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,项目课程名称不能为空！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,该班次名称已存在！"), Icon::Exclamation, Exists},
        {QStringLiteral("恭喜:新增班次成功！"), Icon::Information, Success},
        {QStringLiteral("对不起,班次添加失败！"), Icon::Error, Fail},
        {QStringLiteral("恭喜:新班次名称保存成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,班次名称修改失败！"), Icon::Information, {}},
        {QStringLiteral("即将删除该班次,是否继续？"), Icon::Question, {}},
        {QStringLiteral("恭喜:班次删除成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,班次删除失败！"), Icon::Information, {}},
    };
    return v;
}

// The same field order again, for the Curriculum table and its course name column.
const CatalogueVariant &curriculumVariant() {
    static const CatalogueVariant v{
        schema::Curriculum,
        schema::CourseName,
        QStringLiteral("新增课程"),
        QStringLiteral("课程管理"),
        {404, 83},
        QStringLiteral("课程名称:"),
        {9, 11, 64, 32},
        {66, 15, 248, 24},
        QStringLiteral("添加"),
        {328, 14, 56, 24},
        {185, 293},
        {1, 5, 176, 256},
        QStringLiteral("编辑课程"),
        QStringLiteral("删除课程"),
        QStringLiteral("请输入新课程名称！"),
        QStringLiteral("输入课程"),
        {QStringLiteral("对不起,打开课程数据库失败,请检查是否被占用！"), Icon::Error, Fail},
        {QStringLiteral("连接课程数据库失败！"), Icon::Error, Fail},
        {QStringLiteral("对不起,打开课程数据库失败,请检查是否被占用！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,项目课程名称不能为空！"), Icon::Exclamation, Warn},
        {QStringLiteral("对不起,该课程名称已存在！"), Icon::Exclamation, Exists},
        {QStringLiteral("恭喜:新增课程成功！"), Icon::Information, Success},
        {QStringLiteral("对不起,课程添加失败！"), Icon::Error, Fail},
        {QStringLiteral("恭喜:新课程名称保存成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,课程名称修改失败！"), Icon::Information, {}},
        {QStringLiteral("即将删除该课程,是否继续？"), Icon::Question, {}},
        {QStringLiteral("恭喜:课程删除成功！"), Icon::Information, {}},
        {QStringLiteral("对不起,课程删除失败！"), Icon::Information, {}},
    };
    return v;
}

QString nameNoun(const CatalogueVariant &v) {
    // Every ASCII colon is removed wherever it stands, not only a trailing one; a full-width colon
    // would stay.
    QString noun = v.labelText;
    noun.remove(u':');
    return noun;
}

std::optional<Message> refusedName(const CatalogueVariant &v, const QString &name) {
    // These are the same three marks that CourseRule puts around project, course and shift names.
    static const QString tags[] = {QStringLiteral("<XM>"), QStringLiteral("<KC>"), QStringLiteral("<BC>")};
    // The empty name is not refused here, while a name of spaces only is: "" passes, and "  " is
    // refused because it trims to empty.
    bool refused = name.contains(',') || (!name.isEmpty() && name.trimmed().isEmpty());
    for (const QString &tag : tags)
        refused = refused || name.contains(tag, Qt::CaseInsensitive);
    if (!refused)
        return std::nullopt;
    // The message puts the variant's noun in place of %1.
    return Message{
        QStringLiteral("对不起,%1不能含有\",\"或<XM>、<KC>、<BC>,也不能只有空格！").arg(nameNoun(v)),
        Icon::Exclamation, Warn};
}

} // namespace orvane::catalogue
