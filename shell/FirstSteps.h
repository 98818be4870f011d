#pragma once
// What a new school has done of its first steps: projects, shifts, courses and teachers
// added, the courses taught now chosen in 设置, students added. Read on any thread.
#include <QString>

namespace orvane::shell {

struct SchoolState {
    bool read = false; // false: the database could not be read
    int projects = 0;
    int shifts = 0;
    int courses = 0;
    int teachers = 0;
    int students = 0;
    bool coursesChosen = false; // Learning holds at least one rule
};

// Counts the rows of the application directory's tables and reads its Learning.
SchoolState readSchoolState(const QString &appDir);

// The launcher's first-steps line, each step ticked once done; "" once a school has its
// catalogues, its courses chosen and its first student (or when the state could not be read).
QString firstStepsText(const SchoolState &s);

} // namespace orvane::shell
