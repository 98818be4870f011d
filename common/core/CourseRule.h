#pragma once
// The course rule of the settings key [Other] Learning: rules separated by "|", each two texts
// joined by "$"; a student is admitted when one entry of the enrolment text contains both
// texts of one rule. Thread-safe.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvane {

// True when one of the entries of an enrolment text contains both texts of one rule of
// learning ("A$B|C$D"); rules that are not exactly two texts never match.
bool matchesCourseRule(const QString &learning, const QString &courses);

// The rules of learning as they are split for matching, each kept as written ("A$B");
// rules that are not exactly two texts are left out: they never match.
QStringList courseRules(const QString &learning);

// The two texts of a rule of exactly two ("A$B"), or nothing.
std::optional<QPair<QString, QString>> courseRuleParts(const QString &rule);

// The Learning text of the given rules, in order: "A$B|C$D".
QString learningText(const QStringList &rules);

// A rule of a project and a shift: "project$shift".
QString courseRule(const QString &project, const QString &shift);

// True when a catalogue name can stand in a rule: it holds none of the rule's separators
// "|" and "$", nor the enrolment text's ",".
bool usableInCourseRule(const QString &name);

} // namespace orvane
