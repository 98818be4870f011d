#pragma once
// The base of every module window: a modal dialog built from its description that owns one
// connection, one record set and one work queue for its whole life. Created and used on
// the GUI thread; database work goes through worker().
#include "common/core/Database.h"
#include "common/core/ExportTexts.h"
#include "common/core/RecordSet.h"
#include "common/ui/Dialogs.h"
#include "common/ui/Form.h"
#include "common/ui/WorkQueue.h"

#include <QDialog>
#include <memory>

namespace orvane {

class ModuleWindow : public QDialog {
    Q_OBJECT
  public:
    ModuleWindow(const WindowSpec &spec, const ExportTexts &texts);
    ~ModuleWindow() override;

    // The creation of the window: opens the connection and binds the record set, showing
    // openFailed or bindFailed and returning false on the first failure (the window then
    // never shows); otherwise runs setUp() and returns true.
    bool initialise();

    // initialise(), then the modal loop. Returns 1: the window was created (and is closed now).
    virtual int run();

    template <class T> T *control(const char *name) const { return orvane::control<T>(this, name); }

    const ExportTexts &texts() const { return texts_; }
    Database &database() { return db_; }
    RecordSet &recordSet() { return rs_; }
    WorkQueue &worker() { return *worker_; }

    void done(int r) override;

    // A window's message for a failed database operation, with the cause on a line of its own
    // (permission denied, lock wait, wrong password, no answer from the server): call it on
    // the thread that ran the operation (the worker), right after the failure. A cause is
    // told once: it is forgotten here.
    Message failureMessage(const Message &m);

  protected:
    // Escape does not close a module window: a reader or a stray key must not end the desk.
    void keyPressEvent(QKeyEvent *event) override;

    // The messages of a failed open or bind; an empty text closes the window silently.
    virtual Message openFailedMessage() const = 0;
    virtual Message bindFailedMessage() const = 0;
    // The window's own set-up after the database is ready.
    virtual void setUp() {}

  private:
    ExportTexts texts_;
    Database db_;
    RecordSet rs_;
    std::unique_ptr<WorkQueue> worker_;
};

} // namespace orvane
