#pragma once
// What tells the three catalogue libraries (projects, class shifts, courses) apart: table,
// name column, window layouts, menu texts and messages. Immutable; any thread.
#include "common/ui/Dialogs.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace orvane::catalogue {

struct CatalogueVariant {
    QString table;
    QString column;
    QString addCaption;    // also the add export's name
    QString manageCaption; // also the management export's name
    QSize addSize;
    QString labelText;
    QRect labelPlace;
    QRect editPlace;
    QString buttonText;
    QRect buttonPlace;
    QSize manageSize;
    QRect listPlace;
    QString renameItem;
    QString deleteItem;
    QString renamePrompt;
    QString renameTitle;
    Message addOpenFailed;    // connection of the add window fails
    Message addBindFailed;    // record set of the add window cannot be bound
    Message manageOpenFailed; // connection of the management window fails
    Message manageBindFailed; // record set of the management window cannot be bound
    Message nameEmpty;
    Message nameExists;
    Message added;
    Message addFailed;
    Message renamed;
    Message renameFailed;
    Message deleteQuestion;
    Message deleted;
    Message deleteFailed;
};

const CatalogueVariant &projectVariant();
const CatalogueVariant &shiftVariant();
const CatalogueVariant &curriculumVariant();

// What the variant's names are called: its label without the colon ("项目名称").
QString nameNoun(const CatalogueVariant &v);

// Why a name may not be stored, as the message that says so: a name holding "," or one of
// the tags "<XM>", "<KC>", "<BC>" (in any case) would break every enrolment text that uses it,
// and a name of blanks only cannot be told from none. nullopt for a name that may be stored;
// the empty name is the caller's own message.
std::optional<Message> refusedName(const CatalogueVariant &v, const QString &name);

} // namespace orvane::catalogue
