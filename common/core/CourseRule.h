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

// A course rule split once, for matching many enrolment texts (a list of a whole school): the
// same answers as matchesCourseRule. Immutable once made; thread-safe.
class CourseRuleMatcher {
  public:
    explicit CourseRuleMatcher(const QString &learning);
    bool matches(const QString &courses) const { return firstMatch(courses) >= 0; }
    // The index among rules() of the first rule that admits courses; -1 when none does.
    int firstMatch(const QString &courses) const;
    // The rules of exactly two texts, as written, in order.
    const QStringList &rules() const { return rules_; }

  private:
    QStringList rules_;
    QList<QPair<QString, QString>> parts_;
};

// The rules of learning as they are split for matching, each kept as written ("A$B");
// rules that are not exactly two texts are left out: they never match.
QStringList courseRules(const QString &learning);

// The two texts of a rule of exactly two ("A$B"), or nothing.
std::optional<QPair<QString, QString>> courseRuleParts(const QString &rule);

// The Learning text of the given rules, in order: "A$B|C$D".
QString learningText(const QStringList &rules);

// The rule of one project and one shift, its parts written with the enrolment text's own
// markers: "<XM>project<KC>$<BC>shift". The project part is found only in an entry of exactly
// that project; the shift part only in one whose shift is shift (or begins with it, the end of
// an entry having no marker of its own). Matched like every other rule.
QString courseRule(const QString &project, const QString &shift);
// The project and shift of a rule written exactly as courseRule writes it, or nothing (a rule
// written by hand, whose parts are searched for anywhere in an entry).
std::optional<QPair<QString, QString>> courseRulePair(const QString &rule);

// A project and a shift of the catalogues.
struct CoursePair {
    QString project;
    QString shift;
    bool operator==(const CoursePair &) const = default;
};
// The pairs of projects x shifts that learning admits, tested with the desk's own matching on
// an entry of each pair and each course (and no course); partly: the pairs admitted for some
// of those courses only. In the order of projects, then shifts.
QList<CoursePair> admittedPairs(const QString &learning, const QStringList &projects,
                                const QStringList &shifts, const QStringList &courses,
                                QList<CoursePair> *partly = nullptr);

// True when a catalogue name can stand in a rule: it holds none of the rule's separators
// "|" and "$", nor the enrolment text's ",".
bool usableInCourseRule(const QString &name);

} // namespace orvane
