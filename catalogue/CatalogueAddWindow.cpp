/*
 * Adds one name to a catalogue table from a window whose label, name box and button are laid out
 * from the variant. The button or Enter in the box calls add. add turns away an empty or refused
 * name on the GUI thread without queuing any work. Otherwise it inserts the name on the window's
 * worker and hands the message back through post.
 */
#include "catalogue/CatalogueAddWindow.h"

#include "common/core/Scan.h"

#include <QLineEdit>
#include <QPushButton>

namespace orvane::catalogue {

namespace {
// The controls are found later by these object names ("编辑框1", "按钮1"), so a name changed here must
// also change in setUp and add.
WindowSpec addSpec(const CatalogueVariant &v) {
    return {v.addCaption,
            v.addSize,
            {
                {ControlKind::Label, "标签1", v.labelText, v.labelPlace},
                {ControlKind::LineEdit, "编辑框1", {}, v.editPlace},
                {ControlKind::Button, "按钮1", v.buttonText, v.buttonPlace},
            }};
}
} // namespace

CatalogueAddWindow::CatalogueAddWindow(const CatalogueVariant &variant, const ExportTexts &texts)
    : ModuleWindow(addSpec(variant), texts), v_(variant) {}

void CatalogueAddWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &CatalogueAddWindow::add);
    // Enter in the name box adds, as the button does.
    runOnEnter(control<QLineEdit>("编辑框1"), control<QPushButton>("按钮1"));
}

void CatalogueAddWindow::add() {
    auto *box = control<QLineEdit>("编辑框1");
    // The next name is typed where this one was, whether it was taken or refused.
    box->setFocus();
    const QString name = box->text();
    if (name.isEmpty()) {
        showMessage(this, v_.nameEmpty);
        return;
    }
    if (const std::optional<Message> refused = refusedName(v_, name)) {
        showMessage(this, *refused);
        return;
    }
    // The name is captured by value, so later typing in the box does not change what is inserted.
    worker().run([this, name] {
        const StoreResult r = insertUnique(recordSet(), v_.table, v_.column, name,
                                           [&](RecordSet &rs) { rs.writeText(v_.column, name); });
        // Any result other than Duplicate or Stored is shown as the addFailed failure message.
        const Message m = r == StoreResult::Duplicate ? v_.nameExists
                          : r == StoreResult::Stored  ? v_.added
                                                      : failureMessage(v_.addFailed);
        const bool stored = r == StoreResult::Stored;
        worker().post([this, m, stored, name] {
            showMessage(this, m);
            // Ready for the next name, unless it was changed meanwhile.
            auto *edit = control<QLineEdit>("编辑框1");
            // The box is cleared only after a store, and only if it still holds the stored name;
            // after a duplicate or a failure the text stays there to be corrected.
            if (stored && edit->text() == name)
                edit->clear();
        });
    });
}

} // namespace orvane::catalogue
