/*
 * Shows the count of the export "获取试听学员" in a label, refreshed on a timer and on request. The call
 * is bound on the GUI thread, runs on worker_, and its number or failure is posted back; a nonzero
 * errno after the call counts as failure and shows FailedText with the reason as tool tip. A
 * refresh while one runs sets again_, and the finished count starts one more.
 */
#include "shell/TrialCountLabel.h"

#include <QLabel>

#include <cerrno>

namespace orvane::shell {

namespace {
const QString TrialExport = QStringLiteral("获取试听学员");
} // namespace

TrialCountLabel::TrialCountLabel(ModuleHost &host, QLabel *label, QObject *parent)
    : QObject(parent), host_(host), label_(label), toolTip_(label ? label->toolTip() : QString()) {
    connect(&timer_, &QTimer::timeout, this, &TrialCountLabel::refresh);
    timer_.start(RefreshIntervalMs);
}

void TrialCountLabel::refresh() {
    const ModuleExport *e = findExport(TrialExport);
    if (!label_ || !e || !host_.libraryExists(e->library))
        return;
    if (worker_.isBusy()) {
        again_ = true;
        return;
    }
    QString error;
    const std::function<int32_t()> count = host_.bindCall(*e, &error);
    if (!count) {
        showFailure(error);
        return;
    }
    worker_.run([this, count] {
        // Cleared first, so an errno left over from earlier work is not read as the export's.
        errno = 0;
        const int32_t n = count();
        const int error = errno; // the export's own: see ModuleHost::countFailure
        worker_.post([this, n, error] {
            if (error)
                showFailure(host_.countFailure(error));
            else if (label_) {
                label_->setText(QString::number(n));
                label_->setToolTip(toolTip_);
            }
            if (again_) {
                again_ = false;
                refresh();
            }
        });
    });
}

void TrialCountLabel::showFailure(const QString &reason) {
    if (!label_)
        return;
    // Never a number: the count of an earlier call would read as today's.
    label_->setText(FailedText);
    label_->setToolTip(reason);
}

} // namespace orvane::shell
