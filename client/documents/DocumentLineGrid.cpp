#include "client/documents/DocumentLineGrid.h"

#include "client/documents/DocumentWindow.h"
#include "client/shell/DocumentRoutines.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Field.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

namespace quendix {

namespace {

// The grid's edits go through the window's line rules.
class LineRulesModel final : public QIdentityProxyModel
{
public:
    LineRulesModel(DocumentWindow &Window, DataSetModel &Source, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_window(Window)
        , m_source(Source)
    {
        setSourceModel(&Source);
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        if (!m_window.LineFieldEditable(m_source.fieldOfColumn(index.column())))
            f &= ~Qt::ItemIsEditable;
        return f;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid()) {
            const int f = m_source.fieldOfColumn(index.column());
            if (f >= 0 && f < m_window.Lines().FieldCount()) {
                const QString name = m_window.Lines().Fields(f).FieldName();
                const QVariant raw = QIdentityProxyModel::data(index, Qt::EditRole);
                QString text;
                if (m_window.Policy().store && name.compare(u"HW", Qt::CaseInsensitive) == 0) {
                    if (raw.isValid() && !raw.toString().isEmpty())
                        return m_window.LocationName(raw.toInt());
                } else if (m_window.Policy().goodsLines && name.compare(u"DISCOUNT", Qt::CaseInsensitive) == 0) {
                    return discountText(index.row());
                } else if (m_window.Policy().goodsLines && name.compare(u"UNITNAME", Qt::CaseInsensitive) == 0
                           && m_window.Lines().FindField(u"UNIT_TAX")) {
                    return unitText(index.row());
                } else if (m_window.LineDisplayText(name, raw, text)) {
                    return text;
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        return m_window.SetLineField(index.row(), m_source.fieldOfColumn(index.column()), value);
    }

private:
    // Whole percent ("#%"); a goods without a tag price has no discount to show.
    QString discountText(int row) const
    {
        ClientDataSet &lines = m_window.Lines();
        QString text;
        // Rows changed under disabled controls are not shown until the reset.
        if (!lines.Active() || row >= lines.RecordCount())
            return text;
        lines.ReadRow(row, [&] {
            const Field &discount = lines.FieldByName(u"DISCOUNT");
            const Field *tag = lines.FindField(u"LS_PRICE");
            if (discount.IsNull() || (tag && tag->AsDecimal().isZero()))
                return;
            text = FormatDecimal(discount.AsDecimal(), QStringLiteral("#")) + u'%';
        });
        return text;
    }

    // The unit with its pieces: "件 1ｘ2".
    QString unitText(int row) const
    {
        ClientDataSet &lines = m_window.Lines();
        QString text;
        if (!lines.Active() || row >= lines.RecordCount())
            return text;
        lines.ReadRow(row, [&] {
            text = lines.FieldByName(u"UNITNAME").AsString() + QStringLiteral(" 1ｘ")
                + QString::number(lines.FieldByName(u"UNIT_TAX").AsInteger());
        });
        return text;
    }

    DocumentWindow &m_window;
    DataSetModel &m_source;
};

} // namespace

DocumentLineGrid::DocumentLineGrid(DocumentWindow &Window, ClientDataSet &Lines, QStringList SumFields, QWidget *Parent)
    : QObject(Parent)
    , m_lines(Lines)
    , m_sumFields(std::move(SumFields))
{
    m_grid = new QTableView(Parent);
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    m_source = new DataSetModel(Lines, m_grid);
    m_grid->setModel(new LineRulesModel(Window, *m_source, m_grid));
    SetGridDataSet(m_grid, &Lines);

    m_footer = new QTableView(Parent);
    m_footer->setObjectName(QStringLiteral("QOV_DBGRID1_FOOTER"));
    m_footerModel = new QStandardItemModel(1, 0, m_footer);
    m_footer->setModel(m_footerModel);
    m_footer->horizontalHeader()->hide();
    m_footer->verticalHeader()->hide();
    m_footer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_footer->setFixedHeight(m_footer->fontMetrics().height() + 10);
    m_footer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The footer lines up with the grid's columns: no row numbers (序号 shows
    // the line) and the grid's horizontal scrolling.
    m_grid->verticalHeader()->hide();
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, m_footer,
            [this](int column, int, int size) { m_footer->setColumnWidth(column, size); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer->horizontalScrollBar(),
            &QScrollBar::setValue);
    // The sums follow every change of the lines and of their columns.
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] { RefreshFooter(); });
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] { RefreshFooter(); });
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, [this] { RefreshFooter(); });
    connect(m_source, &QAbstractItemModel::dataChanged, this, [this] { RefreshFooter(); });
}

int DocumentLineGrid::FieldOfColumn(int Column) const
{
    return m_source->fieldOfColumn(Column);
}

void DocumentLineGrid::RefreshFooter()
{
    const int columns = m_source->columnCount();
    m_footerModel->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        const int f = m_source->fieldOfColumn(c);
        const QString name = f >= 0 ? m_lines.Fields(f).FieldName().toUpper() : QString();
        QString text;
        if (name == u"ITEMNO")
            text = QStringLiteral("合计");
        else if (m_sumFields.contains(name, Qt::CaseInsensitive) && m_lines.Active())
            text = m_lines.Sum(name).toString();
        auto *item = new QStandardItem(text);
        item->setData(name, Qt::UserRole);
        m_footerModel->setItem(0, c, item);
        m_footer->setColumnWidth(c, m_grid->columnWidth(c));
    }
}

} // namespace quendix
