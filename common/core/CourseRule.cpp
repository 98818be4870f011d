#include "common/core/CourseRule.h"

#include "common/core/Enrolment.h"

namespace orvane {

namespace {
const QString RuleSeparator = QStringLiteral("|");
const QString PartSeparator = QStringLiteral("$");
} // namespace

bool matchesCourseRule(const QString &learning, const QString &courses) {
    const QStringList entries = splitPieces(courses, QStringLiteral(","));
    for (const QString &rule : splitPieces(learning, RuleSeparator)) {
        const QStringList parts = splitPieces(rule, PartSeparator);
        if (parts.size() != 2)
            continue;
        for (const QString &entry : entries) {
            // An empty part is found in every entry that is not empty itself.
            if (!entry.isEmpty() && entry.contains(parts[0]) && entry.contains(parts[1]))
                return true;
        }
    }
    return false;
}

std::optional<QPair<QString, QString>> courseRuleParts(const QString &rule) {
    const QStringList parts = splitPieces(rule, PartSeparator);
    if (parts.size() != 2)
        return std::nullopt;
    return qMakePair(parts[0], parts[1]);
}

QStringList courseRules(const QString &learning) {
    QStringList rules;
    for (const QString &rule : splitPieces(learning, RuleSeparator))
        if (courseRuleParts(rule))
            rules << rule;
    return rules;
}

QString learningText(const QStringList &rules) { return rules.join(RuleSeparator); }

QString courseRule(const QString &project, const QString &shift) { return project + PartSeparator + shift; }

bool usableInCourseRule(const QString &name) {
    return !name.isEmpty() && !name.contains(RuleSeparator) && !name.contains(PartSeparator) &&
           !name.contains(QLatin1Char(','));
}

} // namespace orvane
