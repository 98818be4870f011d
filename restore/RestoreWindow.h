#pragma once
// The restore tool's window "数据库还原": the backups in an icon view, filled by a worker, and
// the restore of the chosen one over the live database after the management password and a
// question. Created and used on the GUI thread; the listing runs on the window's worker.
#include "common/ui/WorkQueue.h"

#include <QWidget>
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

    // The restore of the selected backup, as the button and a double click run it.
    void restoreSelected();
    // True while the listing is still running.
    bool isListing() const;

private:
    void startListing();

    QString appDir_;
    QListWidget *list_ = nullptr;
    QPushButton *restoreButton_ = nullptr;
    std::unique_ptr<WorkQueue> worker_;
};

} // namespace orvane::restore
