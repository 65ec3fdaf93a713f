#pragma once

#include "client/queries/QueryDefinition.h"

#include <QColor>
#include <QHash>
#include <QIdentityProxyModel>
#include <QSet>

namespace quendix {

class DataSetModel;

// The display of a query result's columns over a dataset model: masked cost
// columns read "无权限", negative numbers of a column with a colour take it,
// clickable columns look like links; the colour and alignment a script gave
// a column are drawn. Qt::UserRole gives numbers as numbers for sorting.
class QueryGridModel final : public QIdentityProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryGridModel)

public:
    struct ColumnLook {
        bool masked = false;
        bool clickable = false;
        QColor negative; // invalid: none
    };

    explicit QueryGridModel(DataSetModel &Source, QObject *Parent = nullptr);

    // Looks of the columns by field name (upper case).
    void SetLooks(QHash<QString, ColumnLook> Looks);
    // The field name shown in a column.
    QString FieldOfColumn(int Column) const;
    int ColumnOfField(const QString &Field) const;
    const ColumnLook *LookOfColumn(int Column) const;
    DataSetModel &Source() const { return m_source; }

    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    // Also the looks scripts give a column (ScriptColumnRole), kept by field.
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    bool setHeaderData(int Section, Qt::Orientation Orientation, const QVariant &Value, int Role) override;

private:
    QVariant scriptLook(int Column, int Role) const;

    DataSetModel &m_source;
    QHash<QString, ColumnLook> m_looks;
    QHash<QString, QHash<int, QVariant>> m_scriptLooks;
};

// The colour named in a display format's first "[...]" block (a colour name
// such as clRed or red, or a number) and the format without the block. Fails
// with the colour text when it is neither.
struct SplitFormat {
    QString format;
    QColor colour;
};
SplitFormat SplitDisplayFormat(const QString &DisplayFormat);

} // namespace quendix
