/*
 * Lays column looks over a dataset model while leaving its rows and columns as they are. Two
 * stores feed the drawing: looks replaced as a whole by SetLooks, and single role values written
 * through the horizontal header. Both are keyed by upper-case field name, so a look belongs to the
 * field and not to a column position. A cell request passes the mask first, then the sort value,
 * then the looks, and otherwise falls through to the source. A free function separates the colour
 * block from a display format.
 */
#include "client/queries/QueryGridModel.h"

#include "client/scripting/ScriptGridEh.h"

#include "foundation/DataSetModel.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/TextRoutines.h"

#include <QFont>

namespace quendix {

QueryGridModel::QueryGridModel(DataSetModel &Source, QObject *Parent)
    : QIdentityProxyModel(Parent)
    , m_source(Source)
{
    setSourceModel(&Source);
}

void QueryGridModel::SetLooks(QHash<QString, ColumnLook> Looks)
{
    // A look can affect every cell of its column, so the views read everything again. Keys must be
    // upper case, since the lookup upper-cases the field name and then matches exactly.
    beginResetModel();
    m_looks = std::move(Looks);
    endResetModel();
}

QString QueryGridModel::FieldOfColumn(int Column) const
{
    const int f = m_source.fieldOfColumn(Column);
    // A column without a field gives an empty name, which callers take as no field.
    return f < 0 ? QString() : m_source.dataSet().FieldDefs().at(f).name;
}

int QueryGridModel::ColumnOfField(const QString &Field) const
{
    for (int c = 0; c < columnCount(); ++c) {
        if (FieldOfColumn(c).compare(Field, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

const QueryGridModel::ColumnLook *QueryGridModel::LookOfColumn(int Column) const
{
    // The result points into m_looks, so it must not be kept across a SetLooks call.
    auto it = m_looks.constFind(FieldOfColumn(Column).toUpper());
    return it == m_looks.constEnd() ? nullptr : &it.value();
}

QVariant QueryGridModel::data(const QModelIndex &Index, int Role) const
{
    const ColumnLook *look = Index.isValid() ? LookOfColumn(Index.column()) : nullptr;
    // Has to come before the sort branch, or sorting a masked column would order the rows by the
    // real values.
    if (look && look->masked && (Role == Qt::DisplayRole || Role == Qt::EditRole || Role == Qt::UserRole))
        return QStringLiteral("无权限");
    if (Role == Qt::UserRole) {
        const QVariant v = QIdentityProxyModel::data(Index, Qt::EditRole);
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        // Text that reads as a number is returned as a double, so "9" sorts before "10"; as text
        // it would come after it. Values of other types keep their type.
        return ok && v.typeId() == QMetaType::QString ? QVariant(d) : v;
    }
    if (look && look->clickable && Role == Qt::FontRole) {
        QFont f;
        f.setUnderline(true);
        return f;
    }
    if (Role == Qt::BackgroundRole || Role == Qt::TextAlignmentRole) {
        const QVariant set =
            scriptLook(Index.column(), Role == Qt::BackgroundRole ? ColumnColorRole : ColumnAlignmentRole);
        if (set.isValid())
            return set;
    }
    if (look && Role == Qt::ForegroundRole) {
        if (look->negative.isValid()) {
            bool ok = false;
            // The negative colour goes before the link colour: in a clickable column that has one,
            // -5 takes the negative colour while 0 and 5 are blue.
            const double d = QIdentityProxyModel::data(Index, Qt::EditRole).toString().toDouble(&ok);
            if (ok && d < 0)
                return look->negative;
        }
        if (look->clickable)
            return QColor(Qt::blue);
    }
    return QIdentityProxyModel::data(Index, Role);
}

QVariant QueryGridModel::scriptLook(int Column, int Role) const
{
    const auto it = m_scriptLooks.constFind(FieldOfColumn(Column).toUpper());
    // An invalid variant means that nothing was set for this field and role; the callers then fall
    // back to the source.
    return it == m_scriptLooks.constEnd() ? QVariant() : it->value(Role);
}

QVariant QueryGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal) {
        // The test relies on the script roles being numbered in one run between these two. They
        // are answered here even when unset and are not passed to the source.
        if (Role >= ColumnColorRole && Role <= ColumnFooterValueRole)
            return scriptLook(Section, Role);
        if (Role == Qt::TextAlignmentRole) {
            const QVariant set = scriptLook(Section, ColumnTitleAlignmentRole);
            if (set.isValid())
                return set;
        }
        // A title that sorts when clicked looks like something to click.
        if ((Role == Qt::FontRole || Role == Qt::ToolTipRole) && scriptLook(Section, ColumnTitleButtonRole).toBool()) {
            if (Role == Qt::ToolTipRole)
                return QStringLiteral("单击标题按这一列排序");
            // The underline is added to the source's title font, so its size and weight stay.
            QFont font = QIdentityProxyModel::headerData(Section, Orientation, Role).value<QFont>();
            font.setUnderline(true);
            return font;
        }
    }
    return QIdentityProxyModel::headerData(Section, Orientation, Role);
}

bool QueryGridModel::setHeaderData(int Section, Qt::Orientation Orientation, const QVariant &Value, int Role)
{
    if (Orientation != Qt::Horizontal || Role < ColumnColorRole || Role > ColumnFooterValueRole)
        return QIdentityProxyModel::setHeaderData(Section, Orientation, Value, Role);
    const QString field = FieldOfColumn(Section).toUpper();
    if (field.isEmpty())
        return false;
    // Stored under the field name, so the value is found again when the field appears in another
    // column.
    m_scriptLooks[field].insert(Role, Value);
    Q_EMIT headerDataChanged(Qt::Horizontal, Section, Section);
    // Of the script roles, data() uses just these two, so the others need no repaint of cells.
    // Without rows there is no valid index range to report.
    if (rowCount() > 0 && (Role == ColumnColorRole || Role == ColumnAlignmentRole))
        Q_EMIT dataChanged(index(0, Section), index(rowCount() - 1, Section));
    return true;
}

SplitFormat SplitDisplayFormat(const QString &DisplayFormat)
{
    // Without a block the format goes back whole and the colour stays invalid.
    SplitFormat out{DisplayFormat, {}};
    // The first "[" before the last character opens the block.
    const qsizetype open = DisplayFormat.left(std::max<qsizetype>(0, DisplayFormat.size() - 1)).indexOf(u'[');
    if (open < 0)
        return out;
    QString block;
    qsizetype end = 0;
    qsizetype start = open + 1;
    if (!FindQuotedBlockW(DisplayFormat, QStringLiteral("["), QStringLiteral("]"), block, end, start))
        throw Exception(QStringLiteral("“%1”不是有效的颜色").arg(DisplayFormat.mid(open)));
    // "0.00[clRed]" leaves the format "0.00" and the block "clRed", which becomes the name "red"
    // below.
    out.format = DisplayFormat.left(open) + DisplayFormat.mid(end);
    QString name = block.trimmed();
    if (name.startsWith(QStringLiteral("cl"), Qt::CaseInsensitive))
        name = name.mid(2);
    bool isNumber = false;
    const long long n = name.toLongLong(&isNumber);
    // For 65280, which is 0x00FF00, the shifts give red 0, green 255 and blue 0. Higher bits are
    // ignored, so a number gives a valid colour, and the check below can fail only for a name.
    if (isNumber) {
        // A colour number is 0x00BBGGRR.
        out.colour = QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
    } else {
        out.colour = QColor::fromString(name.toLower());
    }
    if (!out.colour.isValid())
        throw Exception(QStringLiteral("“%1”不是有效的颜色").arg(block));
    return out;
}

} // namespace quendix
