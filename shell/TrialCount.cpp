/*
 * Keeps a label showing the count from the export "获取试听学员", refreshing on a timer and on request.
 * refresh binds the call on the GUI thread, runs it on worker_ and posts the number back; a
 * refresh while one runs only sets again_, so one more follows.
 */
#include "shell/TrialCount.h"

#include <QLabel>

namespace orvane::shell {

namespace {
const QString TrialExport = QStringLiteral("获取试听学员");
} // namespace

TrialCount::TrialCount(ModuleHost &host, QLabel *label, QObject *parent)
    : QObject(parent), host_(host), label_(label) {
    connect(&timer_, &QTimer::timeout, this, &TrialCount::refresh);
    timer_.start(RefreshIntervalMs);
}

void TrialCount::refresh() {
    const ModuleExport *e = findExport(TrialExport);
    if (!label_ || !e || !host_.libraryExists(e->library))
        return;
    if (worker_.isBusy()) {
        again_ = true;
        return;
    }
    QString error;
    const std::function<int32_t()> count = host_.bindCall(*e, &error);
    // A call that cannot be bound shows a dash, with the error as tool tip.
    if (!count) {
        label_->setText(QStringLiteral("—"));
        label_->setToolTip(error);
        return;
    }
    worker_.run([this, count] {
        const int32_t n = count();
        worker_.post([this, n] {
            if (label_)
                label_->setText(QString::number(n));
            if (again_) {
                again_ = false;
                refresh();
            }
        });
    });
}

} // namespace orvane::shell
