#pragma once
// Which application directory the launcher runs: the one given with --appdir (refused when it
// is not one); without it, the installation beside the programs, else the user's own data
// folder, which is created on first start after asking what it is to hold. GUI thread for
// createSchoolFolder; findSchoolFolder on any.
#include <QString>

class QWidget;

namespace orvane::shell {

struct SchoolFolder {
    QString dir;           // the directory to run; "" with error set when there is none
    bool toCreate = false; // the user's data folder, not made yet: ask, then create it
    QString error;         // why there is no directory to run (Chinese, for the user)
};

// given: the --appdir value, or a null text when there was none.
SchoolFolder findSchoolFolder(const QString &given);

// Asks whether dir is to be a blank school (空白学校), the demo (演示数据) or a desk of a
// school on a server (加入学校服务器, joinSchoolServer) and creates it through orvane-init's
// own code. False when the question was cancelled or the directory
// could not be made (the message then says why).
bool createSchoolFolder(const QString &dir, QWidget *parent);

} // namespace orvane::shell
