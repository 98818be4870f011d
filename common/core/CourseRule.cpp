/*
 * Parses the course rule text Learning, made of rules joined by "|", each with two parts joined by
 * "$", and tests enrolment texts against it. CourseRuleMatcher splits the text once and keeps only
 * two-part rules, so one matcher can be reused over many enrolments, while matchesCourseRule
 * builds a fresh one on each call. courseRule and courseRulePair write and read the marked
 * project-and-shift form, and admittedPairs tries every project and shift against the rule.
 */
#include "common/core/CourseRule.h"

#include "common/core/Enrolment.h"

namespace orvane {

namespace {
const QString RuleSeparator = QStringLiteral("|");
const QString PartSeparator = QStringLiteral("$");
} // namespace

bool matchesCourseRule(const QString &learning, const QString &courses) {
    return CourseRuleMatcher(learning).matches(courses);
}

CourseRuleMatcher::CourseRuleMatcher(const QString &learning) {
    for (const QString &rule : splitPieces(learning, RuleSeparator)) {
        const QStringList parts = splitPieces(rule, PartSeparator);
        // A rule with a single part, or with more than two such as "a$b$c", is dropped, so the
        // indexes firstMatch returns count only the rules that were kept.
        if (parts.size() != 2)
            continue; // never matches
        // rules_ and parts_ grow together, so index r names the same rule in both.
        rules_ << rule;
        parts_ << qMakePair(parts[0], parts[1]);
    }
}

int CourseRuleMatcher::firstMatch(const QString &courses) const {
    if (parts_.isEmpty())
        return -1;
    const QStringList entries = splitPieces(courses, QStringLiteral(","));
    // Rules are tried in order, and the first with both parts inside one entry wins: for "a$b|c$d"
    // and courses "x,cd", rule 1 is found in "cd".
    for (int r = 0; r < parts_.size(); ++r) {
        const auto &[first, second] = parts_[r];
        for (const QString &entry : entries) {
            // An empty part is found in every entry that is not empty itself.
            if (!entry.isEmpty() && entry.contains(first) && entry.contains(second))
                return r;
        }
    }
    return -1;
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

QString learningText(const QStringList &rules) {
    return rules.join(RuleSeparator);
}

namespace {
const QString ProjectMark = QStringLiteral("<XM>");
const QString CourseMark = QStringLiteral("<KC>");
const QString ShiftMark = QStringLiteral("<BC>");
} // namespace

QString courseRule(const QString &project, const QString &shift) {
    return ProjectMark + project + CourseMark + PartSeparator + ShiftMark + shift;
}

std::optional<QPair<QString, QString>> courseRulePair(const QString &rule) {
    const auto parts = courseRuleParts(rule);
    if (!parts)
        return std::nullopt;
    const QString &a = parts->first, &b = parts->second;
    if (!a.startsWith(ProjectMark) || !a.endsWith(CourseMark) ||
        a.size() < ProjectMark.size() + CourseMark.size() || !b.startsWith(ShiftMark))
        return std::nullopt;
    // "<XM>P<KC>$<BC>S" gives the project "P" and the shift "S".
    const QString project = a.mid(ProjectMark.size(), a.size() - ProjectMark.size() - CourseMark.size());
    const QString shift = b.mid(ShiftMark.size());
    // Only the form courseRule writes, so that writing the pair again gives the rule back.
    if (project.isEmpty() || shift.isEmpty() || courseRule(project, shift) != rule)
        return std::nullopt;
    // Marks are checked in any case, so a project "a<kc>b" is refused even though its rule writes
    // back exactly.
    for (const QString &mark : {ProjectMark, CourseMark, ShiftMark})
        if (project.contains(mark, Qt::CaseInsensitive) || shift.contains(mark, Qt::CaseInsensitive))
            return std::nullopt;
    return qMakePair(project, shift);
}

QList<CoursePair> admittedPairs(const QString &learning, const QStringList &projects,
                                const QStringList &shifts, const QStringList &courses,
                                QList<CoursePair> *partly) {
    QList<CoursePair> admitted;
    if (partly)
        partly->clear();
    // The empty course comes first, so a pair counts even when only an entry with no course
    // matches; with two courses, three texts are tried.
    const QStringList tried = QStringList{QString()} + courses;
    for (const QString &p : projects) {
        for (const QString &s : shifts) {
            int matched = 0;
            for (const QString &c : tried)
                matched += matchesCourseRule(learning, buildEnrolmentText({{p, c, s}})) ? 1 : 0;
            if (matched == 0)
                continue;
            admitted << CoursePair{p, s};
            // A pair matched by some but not all of the tried texts, say 1 of 3, is admitted and
            // also listed in partly.
            if (partly && matched < tried.size())
                *partly << CoursePair{p, s};
        }
    }
    return admitted;
}

bool usableInCourseRule(const QString &name) {
    // A name holding either separator, or the comma between enrolment entries, would split a rule
    // or an entry in the wrong place.
    return !name.isEmpty() && !name.contains(RuleSeparator) && !name.contains(PartSeparator) &&
           !name.contains(QLatin1Char(','));
}

} // namespace orvane
