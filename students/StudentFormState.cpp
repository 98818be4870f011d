/*
 * Returns one function-local state, shared by every caller.
 */
#include "students/StudentFormState.h"

namespace orvane::students {

StudentFormState &studentFormState() {
    static StudentFormState state;
    return state;
}

} // namespace orvane::students
