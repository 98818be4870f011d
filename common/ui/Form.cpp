/*
 * Builds a window from its description: buildForm gives the window its caption, font, fixed size
 * and position, then walks the control specs in order, creating each widget through makeControl
 * under its parent, naming it by its form name and placing it. A control's parent is found by name
 * among the controls already created, so a group box or tab must come before the controls it
 * holds. runOnEnter is wired after the build, on controls found by name, to let Enter in a box
 * press a button.
 */
#include "common/ui/Form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

#include <limits>

namespace orvane {

namespace {

// The school's screens are Chinese: prefer a CJK font that is installed.
QFont windowFont() {
    // Chosen once, on the first call, and shared by every window: the first installed family in
    // the list wins; with none installed the default family is kept.
    static const QFont font = [] {
        QFont f;
        for (const char *family : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei"}) {
            if (QFontDatabase::hasFamily(QString::fromUtf8(family))) {
                f = QFont(QString::fromUtf8(family));
                break;
            }
        }
        // Applied whichever family was found, so every window's text has the same 12-pixel size.
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

// One-line boxes take whatever is typed or pasted: the stored texts have no length limit,
// and a box that cut a text at its default 32,767 characters would store less than was typed.
constexpr int LineLength = std::numeric_limits<int>::max();

QLineEdit *makeLineEdit(const QString &text, QWidget *parent) {
    auto *e = new QLineEdit(parent);
    // The limit is set before the text, so a long design text is not cut on the way in.
    e->setMaxLength(LineLength);
    e->setText(text);
    return e;
}

QWidget *makeControl(const ControlSpec &c, QWidget *parent) {
    switch (c.kind) {
    case ControlKind::Label:
        return new QLabel(c.text, parent);
    case ControlKind::LinkLabel: {
        // The design text is escaped, so a "<" or "&" in it shows as typed instead of becoming
        // markup inside the link.
        auto *l = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(c.text.toHtmlEscaped()), parent);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        return l;
    }
    case ControlKind::LineEdit:
        return makeLineEdit(c.text, parent);
    case ControlKind::PasswordEdit: {
        auto *e = makeLineEdit(c.text, parent);
        e->setEchoMode(QLineEdit::Password);
        return e;
    }
    case ControlKind::TextEdit:
        return new QPlainTextEdit(c.text, parent);
    case ControlKind::Button: {
        // Enter in an edit box (a card reader ends with it) must not press a button.
        auto *b = new QPushButton(c.text, parent);
        b->setAutoDefault(false);
        return b;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(c.text, parent);
    case ControlKind::GroupBox:
        return new QGroupBox(c.text, parent);
    case ControlKind::ComboBox:
    case ControlKind::DropList: {
        auto *b = new QComboBox(parent);
        // ComboBox and DropList share one widget and differ only here: only the editable one has a
        // line edit to adjust below.
        b->setEditable(c.kind == ControlKind::ComboBox);
        if (b->isEditable()) {
            // What is typed stays what is typed: Enter adds no item, and nothing completes it
            // into another entry (a search must run on the keyword as typed).
            b->setInsertPolicy(QComboBox::NoInsert);
            b->setCompleter(nullptr);
            // Only an editable combo box has a line edit, which is why this sits inside the
            // branch.
            b->lineEdit()->setMaxLength(LineLength);
        }
        if (!c.text.isEmpty())
            b->setEditText(c.text);
        return b;
    }
    case ControlKind::ListBox: {
        auto *l = new QListWidget(parent);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        return l;
    }
    case ControlKind::ListView: {
        auto *v = new QTreeWidget(parent);
        v->setRootIsDecorated(false);
        // A list view starts with no columns; showEnrolmentGrid and other callers append them, and
        // the last one is not stretched, so each keeps its given width.
        v->setColumnCount(0);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->header()->setStretchLastSection(false);
        v->header()->setSectionsMovable(false);
        return v;
    }
    case ControlKind::RowView: {
        auto *v = new QTreeView(parent);
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->header()->setStretchLastSection(false);
        v->header()->setSectionsMovable(false);
        return v;
    }
    case ControlKind::IconView: {
        auto *l = new QListWidget(parent);
        l->setViewMode(QListView::IconMode);
        return l;
    }
    case ControlKind::PictureBox: {
        auto *p = new QLabel(parent);
        p->setAlignment(Qt::AlignCenter);
        return p;
    }
    case ControlKind::DatePicker: {
        auto *d = new QDateEdit(parent);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    }
    case ControlKind::TabControl:
        return new QTabWidget(parent);
    case ControlKind::StatusBar: {
        auto *s = new QStatusBar(parent);
        s->setSizeGripEnabled(false);
        return s;
    }
    }
    // Reached only for a kind outside the enumerators listed above.
    return nullptr;
}

} // namespace

void runOnEnter(QWidget *box, QAbstractButton *button) {
    // A plain one-line box is used as is; for an editable combo box its line edit is used; any
    // other widget, or no button, leaves Enter unconnected.
    QLineEdit *line = qobject_cast<QLineEdit *>(box);
    if (auto *combo = qobject_cast<QComboBox *>(box))
        line = combo->lineEdit();
    if (!line || !button)
        return;
    QObject::connect(line, &QLineEdit::returnPressed, button, [button] {
        // A disabled button is not clicked, so Enter cannot run a search the window has switched
        // off.
        if (button->isEnabled())
            button->click();
    });
}

void buildForm(QWidget *window, const WindowSpec &spec) {
    window->setWindowTitle(spec.caption);
    window->setFont(windowFont());
    window->setFixedSize(spec.size);
    // Only x is tested: the default (-1, -1), or any negative x, leaves the window where it opens.
    if (spec.position.x() >= 0)
        window->move(spec.position);
    for (const ControlSpec &c : spec.controls) {
        QWidget *parent = window;
        if (c.parent) {
            // A parent not yet created, or missing, is not found, and the control then sits on the
            // window itself, its place read relative to the window.
            if (QWidget *p = window->findChild<QWidget *>(QString::fromUtf8(c.parent)))
                parent = p;
        }
        QWidget *w = makeControl(c, parent);
        // The object name is what control<T>() looks up later, so it must equal the form name.
        w->setObjectName(QString::fromUtf8(c.name));
        w->setGeometry(c.place);
    }
}

} // namespace orvane
