#pragma once
// What the student form keeps in the library between its windows: the enrolment list and
// the current choice of the course picker, and the teacher list of the teacher picker.
// Created empty when the library loads. GUI thread only: workers hand their results to the
// window, which stores them here.
#include "common/core/Enrolment.h"

#include <QList>
#include <QStringList>

namespace orvane::students {

struct StudentFormState {
    // The entries added so far, in order; duplicates allowed.
    QList<EnrolmentEntry> enrolments;
    // Project, course and shift of the last complete pick; never emptied.
    EnrolmentEntry currentChoice;
    // 老师姓名 of every teacher, resigned ones included, in record-set order.
    QStringList teachers;
};

StudentFormState &studentFormState();

} // namespace orvane::students
