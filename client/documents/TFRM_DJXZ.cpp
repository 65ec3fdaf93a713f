/*
 * Runs two modal dialogs on client datasets: one in which the user marks source documents out of a
 * query's result, and one that lists the lines of a single document. The Select functions at the
 * end build a SELECT, its ordering and a column list, and hand them to the picker, which edits the
 * caller's list in place. Notices of the dataset drive the footer sums and the status labels. Each
 * load brings new fields, so captions, formats and widths are set again after it. The watchers of
 * a dataset have to be gone before the dataset itself is.
 */
#include "client/documents/TFRM_DJXZ.h"

#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/documents/MoneyCellDelegate.h"
#include "client/widgets/GridFooter.h"
#include "client/widgets/PickerSupport.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/DataSetModel.h"
#include "foundation/DateTime.h"
#include "foundation/DisplayFormat.h"
#include "foundation/Exception.h"
#include "foundation/Field.h"
#include "foundation/SqlLiterals.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

namespace {

// Chosen documents are drawn in their own colour, found by number.
class ChosenRowsModel final : public QIdentityProxyModel
{
public:
    ChosenRowsModel(ClientDataSet &Rows, const TIDList &List, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_rows(Rows)
        , m_list(List)
    {
    }

    // Only the background is answered here, and the same for each column of a row, so a chosen
    // document stands out across its whole width. The proxy keeps the source's order, which is why
    // the row number of the index can be handed to the dataset as it is.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::BackgroundRole && index.isValid()) {
            QString number;
            m_rows.ReadRow(index.row(), [&] { number = m_rows.FieldByName(u"DJBH").AsString(); });
            const bool chosen =
                std::any_of(m_list.begin(), m_list.end(), [&](const TDJBH &d) { return d.DJBH == number; });
            if (chosen)
                return QColor(128, 128, 192);
        }
        return QIdentityProxyModel::data(index, role);
    }

    // The list changes outside the model, so no signal of the source tells the view about it. The
    // guard is needed as an empty grid has no last cell: rowCount() - 1 would give row -1.
    void redraw()
    {
        if (rowCount() > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

private:
    ClientDataSet &m_rows;
    const TIDList &m_list;
};

QString formatOf(TFRM_DJXZ::Kind Kind)
{
    const SessionValues &session = Session();
    switch (Kind) {
    case TFRM_DJXZ::Kind::Quantity: return session.PUB_QuantityDisplayFormat;
    case TFRM_DJXZ::Kind::Price: return session.PUB_PriceDisplayFormat;
    case TFRM_DJXZ::Kind::Amount: return session.PUB_AmountDisplayFormat;
    case TFRM_DJXZ::Kind::Text: break;
    }
    return QString();
}

bool summed(TFRM_DJXZ::Kind Kind)
{
    return Kind == TFRM_DJXZ::Kind::Quantity || Kind == TFRM_DJXZ::Kind::Amount;
}

} // namespace

// The picker's and the line viewer's grid extras: the company's display
// formats and currency cells on their columns, sorting by the titles of the
// summed ones, and a footer row with "合计" under the first column and the
// sums under the summed ones. It follows every change of the rows.
class PickerFooter
{
public:
    // The click handler and the observer both hold this object. The observer goes with the
    // destructor, but the click handler ends only with Grid, so Grid has to be deleted straight
    // after the footer, as both dialogs do.
    PickerFooter(QTableView *Grid, DataSetModel &Model, ClientDataSet &Rows, std::vector<TFRM_DJXZ::Column> Columns,
                 QWidget *Parent)
        : m_grid(Grid)
        , m_model(Model)
        , m_rows(Rows)
        , m_columns(std::move(Columns))
        , m_money(new MoneyCellDelegate(Grid))
    {
        m_footer = CreateGridFooter(Grid, Parent, m_footerModel);
        Grid->horizontalHeader()->setSectionsClickable(true);
        QObject::connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, Grid, [this](int Column) {
            const TFRM_DJXZ::Column *c = columnAt(Column);
            if (c && summed(c->kind) && m_rows.Active())
                m_rows.SetIndexFieldNames(c->field);
        });
        m_observer = m_rows.AddObserver([this](ClientDataSet::Notice Notice, int) {
            if (Notice == ClientDataSet::Notice::Reset || Notice == ClientDataSet::Notice::RowChanged
                || Notice == ClientDataSet::Notice::FieldsChanged)
                Refresh();
        });
    }
    ~PickerFooter() { m_rows.RemoveObserver(m_observer); }
    PickerFooter(const PickerFooter &) = delete;
    PickerFooter &operator=(const PickerFooter &) = delete;

    QTableView *Widget() const { return m_footer; }

    // The formats go on the fields, which each load brings anew.
    void ApplyFormats()
    {
        for (const TFRM_DJXZ::Column &c : m_columns)
            if (Field *f = m_rows.FindField(c.field); f && c.kind != TFRM_DJXZ::Kind::Text)
                f->SetDisplayFormat(formatOf(c.kind));
    }

    // Builds the one footer row anew from the grid's present columns, so it must run after widths
    // and order are set on the grid. Item, width and hidden state go by logical column; the visual
    // order is copied last.
    void Refresh()
    {
        const int columns = m_model.columnCount();
        m_footerModel->setColumnCount(columns);
        for (int col = 0; col < columns; ++col) {
            const TFRM_DJXZ::Column *c = columnAt(col);
            const bool money = c && c->kind == TFRM_DJXZ::Kind::Amount;
            // A null delegate gives the column back to the view's own one, which also clears a
            // currency delegate set when another field stood at this place.
            m_grid->setItemDelegateForColumn(col, money ? m_money : nullptr);
            m_footer->setItemDelegateForColumn(col, money ? m_money : nullptr);
            QString text;
            // The label belongs to the first configured column, not to the leftmost one in the
            // model, so the column list must not be empty. It also wins over a sum: a summed kind
            // put first would show only the label.
            if (c && c->field.compare(m_columns.front().field, Qt::CaseInsensitive) == 0) {
                text = QStringLiteral("合计");
            } else if (c && summed(c->kind) && m_rows.Active() && m_rows.FindField(c->field)) {
                // The currency cells paint the digits of the plain sum.
                const Decimal total = m_rows.Sum(c->field);
                const QString format = formatOf(c->kind);
                text = money || format.isEmpty() ? total.toString() : FormatDecimal(total, format);
            }
            auto *item = new QStandardItem(text);
            item->setData(c ? c->field : QString(), Qt::UserRole);
            if (c && summed(c->kind))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_footerModel->setItem(0, col, item);
            m_footer->setColumnWidth(col, m_grid->columnWidth(col));
            m_footer->setColumnHidden(col, m_grid->isColumnHidden(col));
        }
        // The sums stand under their columns in the grid's order.
        QHeaderView *header = m_footer->horizontalHeader();
        // Places are filled from the left, and a section comes from its present place or further
        // right, so those already set stay put. With the grid's order 2, 0, 1 and the footer at 0,
        // 1, 2, the first step moves column 2 to the front and gives 2, 0, 1; the others move
        // nothing.
        for (int place = 0; place < columns; ++place) {
            const int col = m_grid->horizontalHeader()->logicalIndex(place);
            header->moveSection(header->visualIndex(col), place);
        }
    }

    QString Text(const QString &Field) const
    {
        for (int col = 0; col < m_footerModel->columnCount(); ++col)
            if (const QStandardItem *item = m_footerModel->item(0, col);
                item && item->data(Qt::UserRole).toString().compare(Field, Qt::CaseInsensitive) == 0)
                return item->text();
        return QString();
    }

private:
    // Goes from the grid's column to the dataset's field and from its name to the configured
    // column, since the dataset may hold fields that are not configured. The pointer leads into
    // m_columns, which is not changed after construction.
    const TFRM_DJXZ::Column *columnAt(int GridColumn) const
    {
        const int f = m_model.fieldOfColumn(GridColumn);
        if (f < 0 || f >= m_rows.FieldCount())
            return nullptr;
        const QString name = m_rows.Fields(f).FieldName();
        for (const TFRM_DJXZ::Column &c : m_columns)
            if (c.field.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    }

    QTableView *m_grid;
    DataSetModel &m_model;
    ClientDataSet &m_rows;
    std::vector<TFRM_DJXZ::Column> m_columns;
    MoneyCellDelegate *m_money;
    QTableView *m_footer = nullptr;
    QStandardItemModel *m_footerModel = nullptr;
    int m_observer = 0;
};

namespace {

// The status bar's "位置：" follows the row the user moves to in the grid.
void followGridRow(QTableView *Grid, ClientDataSet &Rows)
{
    // The selection model comes with the grid's model, so this has to be called after setModel; a
    // model set later brings a new selection model without this connection.
    QObject::connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, Grid,
                     [&Rows](const QModelIndex &Current) {
                         // Grid rows count from 0 and records from 1: row 4 is record 5. The move
                         // is skipped when the cursor is already there, and a row beyond the
                         // records is ignored.
                         if (Current.isValid() && Rows.Active() && Current.row() < Rows.RecordCount()
                             && Rows.RecNo() != Current.row() + 1)
                             Rows.SetRecNo(Current.row() + 1);
                     });
}

// "记录个数：" n "位置：" n and an empty panel.
QStatusBar *countAndPosition(QWidget *Parent, QLabel *&Count, QLabel *&Position)
{
    auto *status = new QStatusBar(Parent);
    status->addWidget(new QLabel(QStringLiteral("记录个数："), status));
    Count = new QLabel(status);
    Count->setObjectName(QStringLiteral("RecordCount"));
    status->addWidget(Count);
    status->addWidget(new QLabel(QStringLiteral("位置："), status));
    Position = new QLabel(status);
    Position->setObjectName(QStringLiteral("Position"));
    status->addWidget(Position);
    status->addWidget(new QLabel(status));
    return status;
}

QString notANumber(const QString &Text)
{
    return QStringLiteral("查询内容“%1”不是数字").arg(Text);
}

// The condition on Column for the typed Text as the column's kind means it:
// numbers equal, dates the day (or the moment) typed or else their shown
// text, texts equal or LIKE the text, whose "%" are the user's wildcards.
QString searchCondition(const QString &Column, StorageKind Kind, const QString &Text, bool Exact)
{
    const auto matchText = [&](const QString &Expression) {
        return Expression
            + (Exact ? QStringLiteral(" = ") + QuoteSqlString(Text)
                     : QStringLiteral(" LIKE ") + QuoteLikePattern(Text, LikeMatch::OwnPercents));
    };
    switch (Kind) {
    case StorageKind::Int32:
    case StorageKind::Int64: {
        bool ok = false;
        // The whole text has to be a number within 64 bits: "12%" is refused with a message,
        // although a text column would take it as a pattern. The exact box plays no part for
        // numbers.
        const qint64 number = Text.toLongLong(&ok);
        if (!ok)
            throw Exception(notANumber(Text));
        // The parsed number is written, not the typed text, so "007" becomes 7.
        return Column + QStringLiteral(" = ") + QString::number(number);
    }
    case StorageKind::Decimal:
    case StorageKind::Float: {
        const std::optional<Decimal> number = Decimal::fromString(Text);
        if (!number)
            throw Exception(notANumber(Text));
        return Column + QStringLiteral(" = ") + number->toString();
    }
    case StorageKind::DateTime: {
        const auto timestamp = [](const QDateTime &At) {
            return QStringLiteral("CAST(") + VarToSqlVar(Variant::fromDate(DateTimeValue::fromQDateTime(At)))
                + QStringLiteral(" AS timestamp)");
        };
        const QDateTime moment = QDateTime::fromString(Text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (moment.isValid())
            return Column + QStringLiteral(" = ") + timestamp(moment);
        const QDate day = QDate::fromString(Text, QStringLiteral("yyyy-MM-dd"));
        // From midnight up to but not including the next midnight, so a document of any time on
        // that day is found. The brackets hold the pair together among the other conditions.
        if (day.isValid())
            return u'(' + Column + QStringLiteral(" >= ") + timestamp(day.startOfDay()) + QStringLiteral(" AND ")
                + Column + QStringLiteral(" < ") + timestamp(day.addDays(1).startOfDay()) + u')';
        // Anything else is compared with the moment written out as text, so the pattern "%-12-%"
        // finds the documents of December.
        return matchText(QStringLiteral("to_char(") + Column + QStringLiteral(", 'YYYY-MM-DD HH24:MI:SS')"));
    }
    default: return matchText(Column);
    }
}

// List is edited while the dialog is open and is not put back on a cancel, so the caller has to go
// by the result, not by what List holds. True needs both an accepted dialog and at least one
// document.
bool runPicker(TIDList &List, bool Multi, const QString &Base, const QString &Suffix, const QString &LineTable,
               std::vector<TFRM_DJXZ::Column> Columns, const QString &Prefix)
{
    TFRM_DJXZ picker(List, Multi, Base, Suffix, LineTable, std::move(Columns), Prefix);
    return picker.exec() == QDialog::Accepted && !List.empty();
}

} // namespace

// List is kept by reference and must outlive the dialog. BaseSql has to end inside its WHERE
// clause, since Search() adds " AND ..." straight to it; Suffix holds what must follow the
// conditions, such as ORDER BY. The widgets, the models and the footer are all made before the
// first load, which uses them.
TFRM_DJXZ::TFRM_DJXZ(TIDList &List, bool Multi, const QString &BaseSql, const QString &Suffix, const QString &LineTable,
                     std::vector<Column> Columns, const QString &SearchPrefix, QWidget *parent)
    : QDialog(parent)
    , m_list(List)
    , m_multi(Multi)
    , m_base(BaseSql)
    , m_suffix(Suffix)
    , m_lineTable(LineTable)
    , m_columns(std::move(Columns))
{
    setObjectName(QStringLiteral("TFRM_DJXZ"));
    setWindowTitle(QStringLiteral("单据选择"));
    setProperty("Tag", 137);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    top->addWidget(new QLabel(QStringLiteral("查询方式:"), this));
    m_searchField = new TQOV_ComboBox(this);
    m_searchField->setObjectName(QStringLiteral("ComboBox1"));
    QStringList display;
    for (const Column &c : m_columns) {
        // The received quantity is computed by the statement: no condition
        // on a table column can reach it.
        if (c.field == u"DHSL")
            continue;
        m_searchField->addItem(SearchPrefix + c.field);
        display << SearchPrefix + c.field + u'=' + c.title;
    }
    m_searchField->SetDISPLIST(display);
    if (m_searchField->count() > 1)
        m_searchField->setCurrentIndex(1);
    top->addWidget(m_searchField);
    top->addWidget(new QLabel(QStringLiteral("查询内容:"), this));
    m_searchText = new QLineEdit(QStringLiteral("%"), this);
    m_searchText->setObjectName(QStringLiteral("Edit1"));
    top->addWidget(m_searchText);
    m_exact = new QCheckBox(QStringLiteral("精确定位"), this);
    m_exact->setObjectName(QStringLiteral("CheckBox1"));
    top->addWidget(m_exact);
    auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Otherwise Enter in the search box would also press one of these buttons, while it is
        // meant for returnPressed alone.
        b->setAutoDefault(false);
        top->addWidget(b);
        return b;
    };
    QPushButton *details = button("btDetails", QStringLiteral("明细"));
    QPushButton *search = button("btSearch", QStringLiteral("查询"));
    QPushButton *ok = button("btOk", QStringLiteral("确认"));
    QPushButton *quit = button("btCancel", QStringLiteral("退  出"));

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    layout->addWidget(m_grid, 1);
    QStatusBar *status = countAndPosition(this, m_count, m_position);

    // Exceptions must not leave a slot and run into Qt's event loop, so the actions below are
    // wrapped and the message is shown; the dialog stays open.
    auto guarded = [](const std::function<void()> &step) {
        try {
            step();
        } catch (const Exception &e) {
            ShowApplicationException(e);
        }
    };
    connect(details, &QPushButton::clicked, this, [this, guarded] {
        guarded([this] {
            SyncCursorToGrid(m_grid, m_rows);
            if (!m_rows.IsEmpty())
                ShowDocumentItems(m_rows.FieldByName(u"CORPNO").AsInteger(), m_rows.FieldByName(u"DJBH").AsString(),
                                  m_rows.FieldByName(u"DJLX").AsInteger(), m_lineTable);
        });
    });
    connect(search, &QPushButton::clicked, this, [this, guarded] { guarded([this] { Search(); }); });
    connect(m_searchText, &QLineEdit::returnPressed, this,
            [this, guarded] { guarded([this] { searchAndTakeSingle(); }); });
    connect(ok, &QPushButton::clicked, this, [this, guarded] { guarded([this] { confirm(); }); });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, [this, guarded](const QModelIndex &index) {
        guarded([&] {
            m_rows.SetRecNo(index.row() + 1);
            ToggleCurrent();
        });
    });

    m_observer = m_rows.AddObserver([this](ClientDataSet::Notice, int) { showStatus(); });
    auto *source = new DataSetModel(m_rows, m_grid);
    m_grid->setModel(new ChosenRowsModel(m_rows, m_list, m_grid));
    static_cast<ChosenRowsModel *>(m_grid->model())->setSourceModel(source);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_footer = new PickerFooter(m_grid, *source, m_rows, m_columns, this);
    layout->addWidget(m_footer->Widget());
    layout->addWidget(status);
    followGridRow(m_grid, m_rows);
    load(m_base + m_suffix);
    resize(800, 500);
}

// m_rows is destroyed after this body but before QDialog deletes its child widgets, so leaving the
// grid to its parent would be too late.
TFRM_DJXZ::~TFRM_DJXZ()
{
    // The grid's models and the footer watch the rows: they go before the
    // rows do.
    delete m_footer;
    delete m_grid;
    m_rows.RemoveObserver(m_observer);
}

QString TFRM_DJXZ::FooterText(const QString &Field) const
{
    return m_footer->Text(Field);
}

void TFRM_DJXZ::load(const QString &sql)
{
    OPEN_DATASET(m_rows, sql, -1);
    showColumns();
    showStatus();
    // The first document is the current one, as the grid shows it: 确认
    // takes it without a click.
    if (m_grid->model() && !m_rows.IsEmpty()) {
        int column = 0;
        while (column < m_grid->model()->columnCount() - 1 && m_grid->isColumnHidden(column))
            ++column;
        // Making the cell current selects its row too, which confirm() tests for.
        m_grid->setCurrentIndex(m_grid->model()->index(m_rows.RecNo() - 1, column));
    }
}

// Each load brings the rows' fields anew: the columns, their captions and
// widths are set on them again.
void TFRM_DJXZ::showColumns()
{
    QStringList shown;
    for (const Column &c : m_columns)
        shown << c.field;
    m_rows.DisableControls();
    // Fields outside the column list are hidden but stay loaded: ToggleCurrent() and the details
    // button read CORPNO, DJLX and MEMO from them.
    for (int i = 0; i < m_rows.FieldCount(); ++i)
        m_rows.Fields(i).SetVisible(shown.contains(m_rows.Fields(i).FieldName(), Qt::CaseInsensitive));
    for (const Column &c : m_columns)
        if (Field *f = m_rows.FindField(c.field))
            f->SetDisplayLabel(c.title);
    if (m_footer)
        m_footer->ApplyFormats();
    m_rows.EnableControls();
    if (!m_grid->model())
        return;
    QStringList order;
    // An amount shows as digit cells: as many as its figures need.
    const int money = MoneyCellsWidth(m_grid->font(), MoneyMinimumSlots) + 4;
    for (const Column &c : m_columns) {
        // An amount column never gets narrower than its cells: with a width of 100 and cells
        // needing 112 it becomes 112, with cells needing 90 it stays at 100.
        SetGridColumn(m_grid, m_rows, c.field, c.title, c.kind == Kind::Amount ? std::max(c.width, money) : c.width);
        order << c.field;
    }
    OrderGridColumns(m_grid, m_rows, order);
    m_footer->Refresh();
}

void TFRM_DJXZ::showStatus()
{
    if (!m_rows.Active())
        return;
    m_count->setText(QString::number(m_rows.RecordCount()));
    m_position->setText(QString::number(m_rows.RecNo()));
}

// Works on the record under the dataset's cursor, so callers place the cursor first. With single
// choice the list is emptied beforehand: the row is then always added, and a second double click
// on it keeps it chosen instead of taking it out.
void TFRM_DJXZ::ToggleCurrent()
{
    if (m_rows.IsEmpty())
        return;
    if (!m_multi) {
        m_list.clear();
        m_partnerFixed = false;
    }
    const int partner = m_rows.FieldByName(u"CUSTNO").AsInteger();
    const QString number = m_rows.FieldByName(u"DJBH").AsString();
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const TDJBH &d) { return d.DJBH == number; });
    // Tested before the list is touched, so with several choices a refused row leaves the marks as
    // they were. After a first document of partner 12, one of partner 15 is refused until the list
    // is empty again; taking a document out is not tested.
    if (it == m_list.end() && m_partnerFixed && partner != m_partner)
        throw Exception(QStringLiteral("不能选择不同的单位！"));
    if (it == m_list.end()) {
        TDJBH d;
        d.CORPNO = m_rows.FieldByName(u"CORPNO").AsInteger();
        d.DJBH = number;
        d.CUSTNO = partner;
        // Only the order query selects P_S; the goods documents have no such field here, so it is
        // looked up and not demanded. HTBH and TAXAMOUNT keep their defaults.
        if (Field *f = m_rows.FindField(u"P_S"))
            d.P_S = f->AsString();
        d.MEMO = m_rows.FieldByName(u"MEMO").AsString();
        d.ORDERDATE = m_rows.FieldByName(u"ORDERDATE").AsDateTime();
        m_list.push_back(d);
        if (!m_partnerFixed) {
            m_partnerFixed = true;
            m_partner = partner;
        }
    } else {
        m_list.erase(it);
        if (m_list.empty())
            m_partnerFixed = false;
    }
    if (auto *model = dynamic_cast<ChosenRowsModel *>(m_grid->model()))
        model->redraw();
}

// Starts from m_base each time, so a new search replaces the last condition and does not add to
// it. The list of chosen documents is not touched.
void TFRM_DJXZ::Search()
{
    const QString text = m_searchText->text().trimmed();
    QString sql = m_base;
    const QString column = m_searchField->currentText();
    // The column name goes into the statement unquoted, so it has to pass as an identifier;
    // otherwise the condition is left out and all rows load.
    if (!text.isEmpty() && text != u"%" && IsSqlIdentifier(column)) {
        // The type comes from the rows loaded last, whose fields have no prefix: "a.ORDERDATE"
        // becomes "ORDERDATE", and a name without a dot is kept whole, as lastIndexOf then gives
        // -1. An unknown field is searched as text.
        const Field *field = m_rows.FindField(column.mid(column.lastIndexOf(u'.') + 1));
        sql += QStringLiteral(" AND ")
            + searchCondition(column, field ? StorageKindOf(field->DataType()) : StorageKind::Text, text,
                              m_exact->isChecked());
    }
    load(sql + m_suffix);
}

void TFRM_DJXZ::searchAndTakeSingle()
{
    Search();
    if (m_rows.RecordCount() != 1)
        return;
    const QString number = m_rows.FieldByName(u"DJBH").AsString();
    // Toggling a document already in the list would take it out, so that one is only confirmed.
    if (std::none_of(m_list.begin(), m_list.end(), [&](const TDJBH &d) { return d.DJBH == number; }))
        ToggleCurrent();
    accept();
}

void TFRM_DJXZ::confirm()
{
    // A row only selected, not double-clicked, is the one chosen.
    const QModelIndex current = m_grid->currentIndex();
    // This step is for an empty list only: once documents are marked, a row that is merely
    // selected is not added to them.
    if (m_list.empty() && current.isValid() && !m_rows.IsEmpty()
        && m_grid->selectionModel()->isRowSelected(current.row(), current.parent())) {
        SyncCursorToGrid(m_grid, m_rows);
        ToggleCurrent();
    }
    if (m_list.empty())
        throw Exception(QStringLiteral("请选择一张单据!"));
    accept();
}

TFRM_DJCX_ITEM::~TFRM_DJCX_ITEM()
{
    delete m_footer;
    delete m_grid;
    m_lines.RemoveObserver(m_observer);
}

QString TFRM_DJCX_ITEM::FooterText(const QString &Field) const
{
    return m_footer->Text(Field);
}

void TFRM_DJCX_ITEM::showStatus()
{
    if (!m_lines.Active())
        return;
    m_count->setText(QString::number(m_lines.RecordCount()));
    m_position->setText(QString::number(m_lines.RecNo()));
}

TFRM_DJCX_ITEM::TFRM_DJCX_ITEM(int CorpNo, const QString &Djbh, int Djlx, const QString &LineTable, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TFRM_DJCX_ITEM"));
    setWindowTitle(QStringLiteral("单据明细"));
    setProperty("Tag", 141);
    // A table name cannot be passed as a quoted value, so it is checked before it is joined into
    // the statement.
    if (!IsSqlIdentifier(LineTable))
        throw Exception(QStringLiteral("对不起，明细表名不正确"));
    // arg() works on the middle piece alone, before Djbh is joined on, so a percent sign in the
    // number is not taken for a placeholder.
    OPEN_DATASET(m_lines,
                 QStringLiteral("SELECT CORPNO,DJBH,ID,SPMC,PRICE,QUANTITY,AMOUNT FROM ") + LineTable
                     + QStringLiteral(" WHERE CORPNO=%1 AND DJLX=%2 AND DJBH=").arg(CorpNo).arg(Djlx)
                     + QuoteSqlString(Djbh) + QStringLiteral(" ORDER BY ITEMNO"),
                 -1);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QTableView(this);
    m_grid = grid;
    grid->setObjectName(QStringLiteral("QOV_DBGRID1"));
    grid->setToolTip(QStringLiteral("按ESC关闭"));
    const std::vector<TFRM_DJXZ::Column> columns = {
        {QStringLiteral("ID"), QStringLiteral("商品编号"), 100},
        {QStringLiteral("SPMC"), QStringLiteral("商品名称"), 150},
        {QStringLiteral("QUANTITY"), QStringLiteral("数量"), 60, TFRM_DJXZ::Kind::Quantity},
        {QStringLiteral("PRICE"), QStringLiteral("单价"), 100, TFRM_DJXZ::Kind::Price},
        {QStringLiteral("AMOUNT"), QStringLiteral("金额"), 100, TFRM_DJXZ::Kind::Amount}};
    SetUpPickerGrid(grid, m_lines);
    QStringList shown;
    for (const TFRM_DJXZ::Column &c : columns)
        shown << c.field;
    ShowOnlyColumns(grid, m_lines, shown);
    for (const TFRM_DJXZ::Column &c : columns)
        SetGridColumn(grid, m_lines, c.field, c.title, c.width);
    OrderGridColumns(grid, m_lines, shown);
    layout->addWidget(grid);
    auto *model = qobject_cast<DataSetModel *>(grid->model());
    if (!model)
        throw Exception(QStringLiteral("单据明细的表格没有数据"));
    m_footer = new PickerFooter(grid, *model, m_lines, columns, this);
    m_footer->ApplyFormats();
    // The lines were opened before the footer began to watch them, so the first sums have to be
    // asked for.
    m_footer->Refresh();
    layout->addWidget(m_footer->Widget());
    layout->addWidget(countAndPosition(this, m_count, m_position));
    m_observer = m_lines.AddObserver([this](ClientDataSet::Notice, int) { showStatus(); });
    followGridRow(grid, m_lines);
    showStatus();
    resize(600, 400);
}

// The inner SELECT adds up CRKSL over the order's lines as DHSL; for an order without lines it is
// null. CustNo -1 leaves out the partner condition, and the prefix "a." names the alias of ORDERS,
// as unquoted SQL names ignore case.
bool SelectOpenOrder(TIDList &List, int CustNo, int Djlx, int MultiSelect)
{
    QString base =
        QStringLiteral("SELECT A.P_S,A.MEMO,A.ORDERDATE,A.DJBH,A.CUSTNO,A.QUANTITY,A.SUBTOTAL,A.DJLX,A.CORPNO,"
                       "(SELECT SUM(B.CRKSL) FROM ORDERITM B WHERE A.CORPNO=B.CORPNO AND A.DJLX=B.DJLX AND "
                       "A.DJBH=B.DJBH) AS DHSL FROM ORDERS A WHERE A.P1<>1 AND A.CORPNO=%1 AND A.STATE=1 AND A.DJLX=%2")
            .arg(Session().PUB_CORPNO)
            .arg(Djlx);
    if (CustNo != -1)
        base += QStringLiteral(" AND A.CUSTNO=%1").arg(CustNo);
    return runPicker(List, MultiSelect != 0, base, QStringLiteral(" ORDER BY A.CORPNO,A.DJBH"),
                     QStringLiteral("ORDERITM"),
                     {{QStringLiteral("DJBH"), QStringLiteral("单据编号"), 150},
                      {QStringLiteral("CUSTNO"), QStringLiteral("往来单位"), 100},
                      {QStringLiteral("ORDERDATE"), QStringLiteral("日期"), 180},
                      {QStringLiteral("QUANTITY"), QStringLiteral("订货数量"), 60, TFRM_DJXZ::Kind::Quantity},
                      {QStringLiteral("SUBTOTAL"), QStringLiteral("订货金额"), 100, TFRM_DJXZ::Kind::Amount},
                      {QStringLiteral("DHSL"), QStringLiteral("到货数量"), 60, TFRM_DJXZ::Kind::Quantity}},
                     QStringLiteral("a."));
}

namespace {

// The posted goods documents of the login company not yet marked in
// OpenFlag, with the amount Done settled of each so far.
bool pickGoodsDocument(TIDList &List, int CustNo, int Djlx, const QString &Columns, const QString &OpenFlag,
                       const QString &Done, const QString &DoneTitle)
{
    // Columns and OpenFlag are joined in as they are, so they must be fixed names. Columns has to
    // contain CORPNO, DJBH, CUSTNO, MEMO, ORDERDATE and DJLX, which marking a row and showing its
    // lines read.
    QString sql =
        QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM BSCARGO WHERE ") + OpenFlag + QStringLiteral("<>1");
    if (CustNo != -1)
        sql += QStringLiteral(" AND CUSTNO=%1").arg(CustNo);
    sql += QStringLiteral(" AND DJLX=%1 AND STATE=1 AND CORPNO=%2").arg(Djlx).arg(Session().PUB_CORPNO);
    return runPicker(List, true, sql, QStringLiteral(" ORDER BY CORPNO,DJBH"), QStringLiteral("BSCITEMS"),
                     {{QStringLiteral("DJBH"), QStringLiteral("单据编号"), 150},
                      {QStringLiteral("ORDERDATE"), QStringLiteral("制单日期"), 180},
                      {QStringLiteral("CUSTNO"), QStringLiteral("往来单位"), 100},
                      {QStringLiteral("QUANTITY"), QStringLiteral("开单数量"), 60, TFRM_DJXZ::Kind::Quantity},
                      {QStringLiteral("SUBTOTAL"), QStringLiteral("开单金额"), 100, TFRM_DJXZ::Kind::Amount},
                      {Done, DoneTitle, 100, TFRM_DJXZ::Kind::Amount}},
                     QString());
}

} // namespace

bool SelectUninvoicedDocument(TIDList &List, int CustNo, int Djlx)
{
    return pickGoodsDocument(List, CustNo, Djlx,
                             QStringLiteral("QUANTITY,CUSTNO,MEMO,ORDERDATE,DJBH,CORPNO,DJLX,SUBTOTAL,SKFPJE"),
                             QStringLiteral("P3"), QStringLiteral("SKFPJE"), QStringLiteral("收开发票金额"));
}

bool SelectUnpaidDocument(TIDList &List, int CustNo, int Djlx)
{
    return pickGoodsDocument(List, CustNo, Djlx,
                             QStringLiteral("CUSTNO,MEMO,ORDERDATE,DJBH,CORPNO,DJLX,QUANTITY,SUBTOTAL,SFKJE"),
                             QStringLiteral("P2"), QStringLiteral("SFKJE"), QStringLiteral("收付款金额"));
}

// Blocks until the viewer is closed; the result is false in each case and says nothing about the
// lines.
bool ShowDocumentItems(int CorpNo, const QString &Djbh, int Djlx, const QString &LineTable)
{
    TFRM_DJCX_ITEM viewer(CorpNo, Djbh, Djlx, LineTable);
    viewer.exec();
    return false;
}

} // namespace quendix
