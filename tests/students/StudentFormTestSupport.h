#pragma once
// Shared steps of the student form tests: a form on a fresh application directory with a
// small catalogue, picks through the three list boxes, saves that wait for their message,
// and modal windows handled as they open. GUI thread.
#include "common/core/Clock.h"
#include "students/StudentFormWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace orvane::test {

// The time the form's tests open their windows at.
inline QDateTime formOpenedAt() {
    return makeDateTime(2026, 3, 14, 9, 26, 53);
}

// Waits until the window's queued loads and saves are done and their updates applied.
inline void settle(ModuleWindow &w) {
    EXPECT_TRUE(waitUntil([&] { return !w.worker().isBusy(); }));
    QCoreApplication::processEvents();
}

// Selects the item with text in a list box once a load has put it there.
inline void selectItem(QListWidget *list, const QString &text) {
    ASSERT_TRUE(waitUntil([&] { return !list->findItems(text, Qt::MatchExactly).isEmpty(); }))
        << list->objectName().toStdString() << " lacks " << text.toStdString();
    list->setCurrentItem(list->findItems(text, Qt::MatchExactly).first());
}

// A double click as a mouse makes it: press and release, then the double click.
inline void doubleClick(QWidget *widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
}

// Runs handle on each modal window that opens while it lives; a window that handle leaves
// open is rejected, so no test waits on a modal loop.
class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<void(QDialog *)> handle = {}) : handle_(std::move(handle)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || d == last_)
                return;
            last_ = d;
            titles << d->windowTitle();
            if (handle_)
                handle_(d);
            if (d->isVisible())
                d->reject();
        });
        timer_.start(10);
    }
    QStringList titles;

  private:
    std::function<void(QDialog *)> handle_;
    QTimer timer_;
    QDialog *last_ = nullptr;
};

class StudentFormTest : public ::testing::Test {
  protected:
    explicit StudentFormTest(Place engine = Place::File) : app(engine) {}
    void SetUp() override {
        setNowOverride(formOpenedAt);
        ASSERT_TRUE(app.exec("INSERT INTO Project VALUES ('A'), ('B');"
                             "INSERT INTO Curriculum VALUES ('x'), ('y');"
                             "INSERT INTO Shift VALUES ('1'), ('2');"));
    }
    void TearDown() override { setNowOverride({}); }

    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    std::unique_ptr<students::StudentFormWindow> open() {
        auto w = std::make_unique<students::StudentFormWindow>(texts());
        EXPECT_TRUE(w->initialise());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        settle(*w);
        return w;
    }

    static void setText(const ModuleWindow &w, const char *name, const QString &text) {
        w.control<QLineEdit>(name)->setText(text);
    }
    // Number, name and teacher: what a save needs.
    static void fillRequired(const ModuleWindow &w, const QString &number) {
        setText(w, "编辑框1", number);
        setText(w, "编辑框2", QStringLiteral("张三"));
        setText(w, "编辑框6", QStringLiteral("李老师"));
    }

    // Clicks 保存资料 and returns the message the save ends with.
    QString save(const ModuleWindow &w) {
        const size_t before = dialogs.shown.size();
        QTest::mouseClick(w.control<QPushButton>("按钮2"), Qt::LeftButton);
        if (!waitUntil([&] { return dialogs.shown.size() > before; }))
            return QStringLiteral("(no message)");
        return dialogs.shown.back().text;
    }

    // Picks project, course and shift in the three list boxes.
    static void pick(students::StudentFormWindow &w, const QString &project, const QString &course,
                     const QString &shift) {
        selectItem(w.control<QListWidget>("列表框1"), project);
        settle(w);
        selectItem(w.control<QListWidget>("列表框2"), course);
        settle(w);
        selectItem(w.control<QListWidget>("列表框3"), shift);
    }

    // A column of the row with this number, as stored ("" for none).
    QString stored(const QString &number, const QString &column) const {
        return app.queryValue(
            QStringLiteral("SELECT \"%1\" FROM Trainee WHERE \"编号\" = '%2'").arg(column, number));
    }
    int rowCount() const { return app.queryValue(QStringLiteral("SELECT count(*) FROM Trainee")).toInt(); }

    AppDir app;
    ScriptedDialogs dialogs;
};

} // namespace orvane::test
