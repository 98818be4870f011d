/*
 * Keeps one flat button per counted list and refreshes their captions from a background count. The
 * constructor builds the buttons in counted() order and starts a one-minute timer. refresh() runs
 * countSchoolLists in worker_ and posts each list's result back to the button at the same index. A
 * request made while a count runs only sets again_, so any number of such requests leads to a
 * single follow-up count.
 */
#include "shell/ListCounts.h"

#include "common/core/StudentLists.h"

#include <QPushButton>

namespace orvane::shell {

const QStringList &ListCounts::counted() {
    // This order is also the order of buttons_ and of the counts, which are matched by position.
    static const QStringList titles{QStringLiteral("今日未到"), QStringLiteral("课时不足"),
                                    QStringLiteral("长期未到")};
    return titles;
}

ListCounts::ListCounts(const QString &appDir, QWidget *parent) : QObject(parent), appDir_(appDir) {
    for (const QString &title : counted()) {
        auto *button = new QPushButton(QStringLiteral("%1 —").arg(title), parent);
        button->setObjectName(title);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("打开学员提醒: %1").arg(title));
        connect(button, &QPushButton::clicked, this, [this, title] { emit openList(title); });
        buttons_ << button;
    }
    connect(&timer_, &QTimer::timeout, this, &ListCounts::refresh);
    timer_.start(RefreshIntervalMs);
}

void ListCounts::refresh() {
    if (worker_.isBusy()) {
        // Many requests during one count fold into a single count after it.
        again_ = true;
        return;
    }
    worker_.run([this, appDir = appDir_] {
        const QList<lists::ListCount> counts = lists::countSchoolLists(appDir, counted());
        for (int i = 0; i < counts.size(); ++i) {
            const std::optional<int> n = counts[i].count;
            const QString error = counts[i].error;
            worker_.post([this, i, n, error] {
                // value() gives null past the end, so a count without a button is dropped.
                QPushButton *b = buttons_.value(i);
                if (!b)
                    return;
                // Never a number when it could not be counted: an earlier one would read as today's.
                b->setText(n ? QStringLiteral("%1 %2").arg(counted()[i]).arg(*n)
                             : QStringLiteral("%1 无法读取").arg(counted()[i]));
                b->setToolTip(n ? QStringLiteral("打开学员提醒: %1").arg(counted()[i]) : error);
            });
        }
        worker_.post([this] {
            if (again_) {
                again_ = false;
                refresh();
            }
        });
    });
}

} // namespace orvane::shell
