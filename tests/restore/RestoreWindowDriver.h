#pragma once
// Driving the restore window in tests: open it on a school and wait for its list, read the
// backups it lists.
#include "restore/RestoreWindow.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace orvane::test {

// The window on appDir once its list of backups is filled.
inline std::unique_ptr<restore::RestoreWindow> openRestoreWindow(const QString &appDir) {
    auto w = std::make_unique<restore::RestoreWindow>(appDir);
    EXPECT_TRUE(waitUntil([&] { return !w->isListing(); }));
    QCoreApplication::processEvents();
    return w;
}

// The backups the window lists, sorted.
inline QStringList listedBackups(restore::RestoreWindow &w) {
    QStringList out;
    auto *list = w.findChild<QListWidget *>("超级列表框1");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    out.sort();
    return out;
}

} // namespace orvane::test
