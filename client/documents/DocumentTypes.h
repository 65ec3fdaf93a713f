#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace quendix {

class StringObjectList;

// One command of a document window and its built-in shortcut code (0 none).
struct DocumentCommand {
    QString name;
    int key = 0;
};

// What one document type is and what its window declares about itself: the
// type code is also the module number, the key of rights, options, shortcut
// overrides, log rows and print formats.
struct DocumentType {
    int djlx = 0;
    QString caption;
    QString className;
    QString headerTable;
    QString lineTable; // empty for a header-only type
    int subsystem = 0;
    QString rightsPath;
    std::vector<std::pair<int, QString>> rights;
    std::vector<DocumentCommand> commands;
    QStringList options; // "name=description", all yes/no
    bool audited = true; // false: the type is never posted

    // "HEADER;LINES", or the header alone: the table list of one save.
    QString saveTables() const;
    void fillRights(StringObjectList &List) const;
    void fillShortcuts(StringObjectList &List) const;
    void fillParams(StringObjectList &List) const;
    bool hasCommand(const QString &Name) const;
};

// The record commands every document window handles, with their keys:
// query, add, edit, delete, cancel, save, audit and reverse audit (when
// Audited), print and the four paging moves.
std::vector<DocumentCommand> RecordCommands(bool Audited);
// The yes/no options of saving, auditing and printing most types declare.
QStringList SaveOptions();

// Every document type of the system, in type order.
std::vector<const DocumentType *> DocumentTypes();
// The type of a code, nullptr for none.
const DocumentType *FindDocumentType(int Djlx);
// Adds a type, or replaces the one of the same code in place (a subsystem
// that declares more of its windows than the list holds). Main thread only.
void RegisterDocumentType(const DocumentType &Type);

} // namespace quendix
