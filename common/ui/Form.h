#pragma once
// A window described once: caption, size and each control's kind, form name, text and place.
// Every control's object name is its form name (编辑框1, 按钮1, ...), so code, tests and tools
// find controls by those names. Used on the GUI thread.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

class QAbstractButton;

namespace orvane {

enum class ControlKind {
    Label,        // QLabel
    LinkLabel,    // QLabel showing a link
    LineEdit,     // QLineEdit, one line
    PasswordEdit, // QLineEdit, masked
    TextEdit,     // QPlainTextEdit, several lines
    Button,       // QPushButton
    CheckBox,     // QCheckBox
    GroupBox,     // QGroupBox
    ComboBox,     // QComboBox, editable: no items of its own, no completion
    DropList,     // QComboBox, not editable
    ListBox,      // QListWidget, one selection
    ListView,     // QTreeWidget in report view (list view), no columns at design time
    RowView,      // QTreeView in report view for a RowTableModel (large lists)
    IconView,     // QListWidget in icon mode
    PictureBox,   // QLabel showing a scaled picture
    DatePicker,   // QDateEdit with a calendar pop-up
    TabControl,   // QTabWidget
    StatusBar,    // QStatusBar
};

struct ControlSpec {
    ControlKind kind;
    const char *name;             // form name, also the object name
    QString text;                 // design text (caption, button text, initial text)
    QRect place;                  // x, y, width, height relative to the window or the parent group box
    const char *parent = nullptr; // form name of the enclosing group box or tab, if any
};

struct WindowSpec {
    QString caption;
    QSize size;
    std::vector<ControlSpec> controls;
    QPoint position{-1, -1}; // where the window opens; (-1, -1) centres it
};

// Creates the controls of spec on window, sets its caption, size and font.
void buildForm(QWidget *window, const WindowSpec &spec);

// Enter in box (a one-line edit box or an editable combo box) clicks button, as a search
// box's Enter runs its search.
void runOnEnter(QWidget *box, QAbstractButton *button);

// The control with a form name; nullptr when there is none of that type.
template <class T> T *control(const QWidget *window, const char *name) {
    return window->findChild<T *>(QString::fromUtf8(name));
}

} // namespace orvane
