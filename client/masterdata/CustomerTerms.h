#pragma once

#include "client/masterdata/KeyedRowsEditor.h"

#include <QStringList>

class QComboBox;
class QLineEdit;

namespace quendix {

class KeyedRowsWindow;

// Pieces the customer-terms windows share.

// "无", then the 50 level names.
QStringList DiscountLevelNames();

// The company a window's rows belong to: the login company, or the one
// chosen in the window (the editor's property "CorpNo").
int EditorCompany(const KeyedRowsEditor &Editor);

// Pickers of the key cells; each writes the chosen value into Field.
KeyedColumn GoodsColumn(const QString &Field, const QString &Title, int Width, bool ReadOnly);
KeyedColumn CustomerColumn(const QString &Field, const QString &Title, bool ReadOnly);
// The category number shown by its name, picked from the list or the tree.
KeyedColumn CategoryColumn(const QString &Field, const QString &Title);

// A rule refusing with Message when no row of Table has the key values
// (Values gives them for the row, in the order of KeyFields).
KeyedRowRule ExistsRule(const QString &Table, const QString &KeyFields,
                        std::function<std::vector<Variant>(KeyedRowsEditor &, ClientDataSet &)> Values,
                        const QString &Message);

// The search bar "类型：" FIELD_NAME (Kinds: the shown text and the SQL
// expression searched) and "内容：" FIND_TEXT; Enter reloads with BaseSql
// and the rows whose expression contains the text as typed, unless the
// text is "%" alone.
void AddSearchBar(KeyedRowsWindow &Window, const QString &BaseSql,
                  const std::vector<std::pair<QString, QString>> &Kinds);

} // namespace quendix
