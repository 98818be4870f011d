#include "common/ui/Form.h"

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

namespace orvane {

namespace {

// The school's screens are Chinese: prefer a CJK font that is installed.
QFont windowFont() {
    static const QFont font = [] {
        QFont f;
        for (const char *family : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "WenQuanYi Zen Hei"}) {
            if (QFontDatabase::hasFamily(QString::fromUtf8(family))) {
                f = QFont(QString::fromUtf8(family));
                break;
            }
        }
        f.setPixelSize(12);
        return f;
    }();
    return font;
}

QWidget *makeControl(const ControlSpec &c, QWidget *parent) {
    switch (c.kind) {
    case ControlKind::Label: return new QLabel(c.text, parent);
    case ControlKind::LinkLabel: {
        auto *l = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(c.text.toHtmlEscaped()), parent);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        return l;
    }
    case ControlKind::LineEdit: return new QLineEdit(c.text, parent);
    case ControlKind::PasswordEdit: {
        auto *e = new QLineEdit(c.text, parent);
        e->setEchoMode(QLineEdit::Password);
        return e;
    }
    case ControlKind::TextEdit: return new QPlainTextEdit(c.text, parent);
    case ControlKind::Button: {
        // Enter in an edit box (a card reader ends with it) must not press a button.
        auto *b = new QPushButton(c.text, parent);
        b->setAutoDefault(false);
        return b;
    }
    case ControlKind::CheckBox: return new QCheckBox(c.text, parent);
    case ControlKind::GroupBox: return new QGroupBox(c.text, parent);
    case ControlKind::ComboBox:
    case ControlKind::DropList: {
        auto *b = new QComboBox(parent);
        b->setEditable(c.kind == ControlKind::ComboBox);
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
    case ControlKind::TabControl: return new QTabWidget(parent);
    case ControlKind::StatusBar: {
        auto *s = new QStatusBar(parent);
        s->setSizeGripEnabled(false);
        return s;
    }
    }
    return nullptr;
}

} // namespace

void buildForm(QWidget *window, const WindowSpec &spec) {
    window->setWindowTitle(spec.caption);
    window->setFont(windowFont());
    window->setFixedSize(spec.size);
    if (spec.position.x() >= 0)
        window->move(spec.position);
    for (const ControlSpec &c : spec.controls) {
        QWidget *parent = window;
        if (c.parent) {
            if (QWidget *p = window->findChild<QWidget *>(QString::fromUtf8(c.parent)))
                parent = p;
        }
        QWidget *w = makeControl(c, parent);
        w->setObjectName(QString::fromUtf8(c.name));
        w->setGeometry(c.place);
    }
}

} // namespace orvane
