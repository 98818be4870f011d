#include "common/ui/ModuleWindow.h"

#include "common/ui/WindowIcon.h"

#include "common/core/DbFailure.h"
#include "common/core/SchoolDatabase.h"

#include <QKeyEvent>

namespace orvane {

ModuleWindow::ModuleWindow(const WindowSpec &spec, const ExportTexts &texts)
    : QDialog(nullptr), texts_(texts), worker_(std::make_unique<WorkQueue>(this)) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    buildForm(this, spec);
    setWindowIcon(orvaneIcon());
}

ModuleWindow::~ModuleWindow() {
    // Workers finish before the record set and connection they use go away; the queue stays
    // in place while the last task runs, since that task may still post to it.
    worker_->shutdown();
    worker_.reset();
    rs_.close();
    db_.close();
}

bool ModuleWindow::initialise() {
    // The school's database: the file the host named, or the server its settings name.
    if (!openSchoolDatabaseOf(db_, texts_.dbPath, texts_.password)) {
        Message m = failureMessage(openFailedMessage());
        // A school whose settings the window refuses to open says why: the fix is there.
        const QString refusal =
            texts_.dbPath.isEmpty() ? QString() : schoolServerRefusal(applicationDirectoryOf(texts_.dbPath));
        if (!m.text.isEmpty() && !refusal.isEmpty())
            m.text += QStringLiteral("\n[Database] Server=: ") + refusal;
        if (!m.text.isEmpty())
            showMessage(nullptr, m);
        return false;
    }
    if (!rs_.bind(&db_)) {
        const Message m = bindFailedMessage();
        if (!m.text.isEmpty())
            showMessage(nullptr, m);
        return false;
    }
    setUp();
    return true;
}

Message ModuleWindow::failureMessage(const Message &m) {
    if (m.text.isEmpty())
        return m; // a window that closes silently stays silent
    Message out = m;
    out.text = withFailureText(m.text, db_.lastFailure());
    db_.clearFailure();
    return out;
}

int ModuleWindow::run() {
    if (initialise())
        exec();
    return 1;
}

void ModuleWindow::done(int r) {
    worker_->shutdown();
    QDialog::done(r);
}

} // namespace orvane

namespace orvane {

void ModuleWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvane
