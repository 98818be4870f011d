#pragma once
// What a new school has done of its first steps: projects, shifts, courses and teachers
// added, the courses taught now chosen in 设置, students added. Read on any thread.
#include <QString>

namespace orvane::shell {

struct SchoolState {
    bool read = false; // false: the database could not be read
    // Whether each table has a row (the rows are not counted: the first one is enough).
    bool projects = false;
    bool shifts = false;
    bool courses = false;
    bool teachers = false;
    bool students = false;
    bool coursesChosen = false; // Learning holds at least one rule
};

// Asks the application directory's tables whether they have a row, and reads its Learning.
SchoolState readSchoolState(const QString &appDir);

// The launcher's first-steps line, each step ticked once done; "" once a school has its
// catalogues, its courses chosen and its first student (or when the state could not be read).
QString firstStepsText(const SchoolState &s);

// True once a school has done every first step: its line stays empty, and need not be read
// again.
bool firstStepsDone(const SchoolState &s);

} // namespace orvane::shell
