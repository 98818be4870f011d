#pragma once
// The restore tool's window "数据库还原": the backups in an icon view, filled by a worker, and
// the restore of the chosen one over the live database after the management password and a
// question. A school on a server gets the backup's rows loaded into the server instead, after
// the same checks and, while other desks are connected, one more question. A backup under an
// older key is opened with the keys the settings know ([Database] Password, FileKey) or, when
// none opens it, the key the user gives; the restored data takes the current key. Created and used
// on the GUI thread; the listing, and the copy and check of a
// restore, run on the window's worker.
#include "common/ui/Dialogs.h"
#include "common/ui/WorkQueue.h"

#include <QWidget>
#include <atomic>
#include <memory>

class QListWidget;
class QPushButton;

namespace orvane::restore {

class RestoreWindow : public QWidget {
    Q_OBJECT
  public:
    // appDir: the application directory (Backup, Config, data), without a final separator.
    explicit RestoreWindow(const QString &appDir, QWidget *parent = nullptr);
    ~RestoreWindow() override;

    // The restore of the selected backup, as the button and a double click run it: the
    // questions here, then the copy and check on the worker, under a progress dialog.
    void restoreSelected();
    // True while the listing is still running.
    bool isListing() const;
    // True from the start of a restore's copy until its message has been shown.
    bool isRestoring() const { return restoring_; }

  private:
    void startListing();
    void restoreFinished(int result, const QString &keptAs);

    QString appDir_;
    QListWidget *list_ = nullptr;
    QPushButton *restoreButton_ = nullptr;
    std::unique_ptr<WorkQueue> worker_;
    std::unique_ptr<ProgressDialog> progress_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    bool restoring_ = false;
};

} // namespace orvane::restore
