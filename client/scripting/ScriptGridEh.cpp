/*
 * Gives scripts an object view of the columns of a QTableView. Each column wrapper holds the view
 * through a QPointer and a logical column number, and turns property reads and writes into calls
 * on the view, on its model, or on the dataset field behind the column. The field is found by
 * ViewDataSet, which walks down the proxies to a DataSetModel; looks travel the other way, as
 * header data under a role, through ScriptColumnEh::SetLook. ScriptColumnsEh makes the column
 * wrappers on demand and caches them. Once the view is gone, the calls that need it do nothing or
 * answer an empty value.
 */
#include "client/scripting/ScriptGridEh.h"

#include "client/scripting/ScriptDataSet.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DataSetModel.h"
#include "foundation/Field.h"

#include <QAbstractProxyModel>
#include <QColor>
#include <QHeaderView>
#include <QJSEngine>
#include <QTableView>

namespace quendix {

ClientDataSet *ViewDataSet(const QTableView &View, int Column, int &Field)
{
    // Field ends up negative whenever the result is null, so callers may use it as an index after
    // testing the pointer alone.
    Field = -1;
    // The proxies of our grids (sorting, display) keep the columns.
    QAbstractItemModel *model = View.model();
    // A proxy without a source ends the loop with a null model, which the cast below passes on as
    // a null result.
    while (auto *proxy = qobject_cast<QAbstractProxyModel *>(model))
        model = proxy->sourceModel();
    auto *data = qobject_cast<DataSetModel *>(model);
    if (!data)
        return nullptr;
    Field = data->fieldOfColumn(Column);
    return Field >= 0 ? &data->dataSet() : nullptr;
}

// As a QObject child the title is deleted with its column, so the plain reference needs no null
// check.
ScriptColumnTitleEh::ScriptColumnTitleEh(ScriptColumnEh &Column)
    : QObject(&Column)
    , m_column(Column)
{
}

ScriptColumnTitleEh::~ScriptColumnTitleEh() = default;

QString ScriptColumnTitleEh::Caption() const
{
    return m_column.Caption();
}

void ScriptColumnTitleEh::SetCaption(const QString &Caption)
{
    m_column.SetCaption(Caption);
}

void ScriptColumnTitleEh::SetAlignment(int Alignment)
{
    m_alignment = Alignment;
    // The script's number stays in m_alignment for the getter, while the model gets Qt flags: 2
    // becomes AlignHCenter | AlignVCenter.
    m_column.SetLook(ColumnTitleAlignmentRole, QVariant::fromValue(ScriptAlignment(Alignment) | Qt::AlignVCenter));
}

void ScriptColumnTitleEh::SetTitleButton(bool On)
{
    m_titleButton = On;
    m_column.SetLook(ColumnTitleButtonRole, On);
}

ScriptColumnFooterEh::ScriptColumnFooterEh(ScriptColumnEh &Column)
    : QObject(&Column)
    , m_column(Column)
{
}

ScriptColumnFooterEh::~ScriptColumnFooterEh() = default;

void ScriptColumnFooterEh::SetValueType(int Type)
{
    m_valueType = Type;
    m_column.SetLook(ColumnFooterKindRole, Type);
}

void ScriptColumnFooterEh::SetValue(const QString &Text)
{
    m_value = Text;
    m_column.SetLook(ColumnFooterValueRole, Text);
}

// Numbers other than 1 and 2 fall back to left, so an unexpected value from a script still gives a
// valid flag.
Qt::Alignment ScriptAlignment(int Alignment)
{
    switch (Alignment) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}

// Title and footer receive *this while the column is still being built. That works because their
// constructors only store the reference and attach themselves as children.
ScriptColumnEh::ScriptColumnEh(QTableView &View, int Column, QObject *Parent)
    : QObject(Parent)
    , m_view(&View)
    , m_column(Column)
    , m_title(new ScriptColumnTitleEh(*this))
    , m_footer(new ScriptColumnFooterEh(*this))
{
}

ScriptColumnEh::~ScriptColumnEh() = default;

ClientDataSet *ScriptColumnEh::dataSet(int &Field) const
{
    Field = -1;
    return m_view ? ViewDataSet(*m_view, m_column, Field) : nullptr;
}

bool ScriptColumnEh::Visible() const
{
    return m_view && !m_view->isColumnHidden(m_column);
}

void ScriptColumnEh::SetVisible(bool On)
{
    if (m_view)
        m_view->setColumnHidden(m_column, !On);
}

int ScriptColumnEh::Width() const
{
    return m_view ? m_view->columnWidth(m_column) : 0;
}

void ScriptColumnEh::SetWidth(int Width)
{
    if (m_view)
        m_view->setColumnWidth(m_column, Width);
}

int ScriptColumnEh::Index() const
{
    // m_column is the logical section and does not change when columns are dragged. If column 3 is
    // dragged to the front, Index answers 0 while the wrapper still addresses column 3.
    return m_view ? m_view->horizontalHeader()->visualIndex(m_column) : -1;
}

void ScriptColumnEh::SetIndex(int Index)
{
    if (!m_view)
        return;
    QHeaderView *header = m_view->horizontalHeader();
    // moveSection takes visual positions on both sides, hence the translation of m_column. With
    // columns A B C D, setting Index 0 on C gives C A B D; a place outside the header is ignored.
    if (Index >= 0 && Index < header->count())
        header->moveSection(header->visualIndex(m_column), Index);
}

QString ScriptColumnEh::FieldName() const
{
    int f = -1;
    ClientDataSet *ds = dataSet(f);
    // A non-null dataset implies f >= 0, which makes the conversion to size_t valid.
    return ds ? ds->FieldDefs().at(static_cast<size_t>(f)).name : QString();
}

QString ScriptColumnEh::DisplayFormat() const
{
    int f = -1;
    ClientDataSet *ds = dataSet(f);
    return ds ? ds->Fields(f).Def().displayFormat : QString();
}

void ScriptColumnEh::SetDisplayFormat(const QString &Format)
{
    int f = -1;
    if (ClientDataSet *ds = dataSet(f))
        ds->Fields(f).SetDisplayFormat(Format);
}

bool ScriptColumnEh::ReadOnly() const
{
    int f = -1;
    ClientDataSet *ds = dataSet(f);
    return ds ? ds->Fields(f).Def().readOnly : false;
}

void ScriptColumnEh::SetReadOnly(bool On)
{
    int f = -1;
    if (ClientDataSet *ds = dataSet(f))
        ds->Fields(f).SetReadOnly(On);
}

void ScriptColumnEh::SetAlignment(int Alignment)
{
    m_alignment = Alignment;
    SetLook(ColumnAlignmentRole, QVariant::fromValue(ScriptAlignment(Alignment) | Qt::AlignVCenter));
}

void ScriptColumnEh::SetColor(int Color)
{
    m_color = Color;
    // The lowest byte is red: 0xFF8000 gives red 0, green 0x80, blue 0xFF. Bits above the low 24
    // are dropped.
    SetLook(ColumnColorRole, QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF));
}

void ScriptColumnEh::SetLook(int Role, const QVariant &Value)
{
    // The model's answer is not looked at. The setters store their own copy first, so a script
    // reads back what it set even from a model that refuses the role.
    if (m_view && m_view->model())
        m_view->model()->setHeaderData(m_column, Qt::Horizontal, Value, Role);
}

QString ScriptColumnEh::Caption() const
{
    return m_view && m_view->model() ? m_view->model()->headerData(m_column, Qt::Horizontal).toString() : QString();
}

void ScriptColumnEh::SetCaption(const QString &Caption)
{
    if (!m_view || !m_view->model())
        return;
    // A model that accepts the text keeps the caption itself, and the field's label then stays
    // untouched.
    if (m_view->model()->setHeaderData(m_column, Qt::Horizontal, Caption))
        return;
    // The dataset's models show the fields' labels.
    int f = -1;
    if (ClientDataSet *ds = dataSet(f)) {
        ds->Fields(f).SetDisplayLabel(Caption);
        // The label changed behind the model's back, so the signal is raised by hand, on the
        // outermost model, because that is the one the header view listens to.
        Q_EMIT m_view->model()->headerDataChanged(Qt::Horizontal, m_column, m_column);
    }
}

ScriptColumnsEh::ScriptColumnsEh(QTableView &View, QObject *Parent)
    : QObject(Parent)
    , m_view(&View)
{
}

ScriptColumnsEh::~ScriptColumnsEh() = default;

int ScriptColumnsEh::Count() const
{
    return m_view && m_view->model() ? m_view->model()->columnCount() : 0;
}

QObject *ScriptColumnsEh::Items(int Index)
{
    if (!m_view || Index < 0 || Index >= Count())
        return nullptr;
    // The reference points into the map: a new index inserts a null slot, which is then filled in
    // place. The range check above keeps stray indexes from adding slots.
    ScriptColumnEh *&column = m_columns[Index];
    if (!column)
        column = new ScriptColumnEh(*m_view, Index, this);
    return column;
}

QObject *ScriptColumnsEh::FINDFIELDNAME(const QString &Name)
{
    if (!m_view)
        return nullptr;
    for (int c = 0; c < Count(); ++c) {
        int f = -1;
        ClientDataSet *ds = ViewDataSet(*m_view, c, f);
        if (ds && ds->FieldDefs().at(static_cast<size_t>(f)).name.compare(Name, Qt::CaseInsensitive) == 0)
            return Items(c);
    }
    return nullptr;
}

QJSValue ScriptIndexedCollection(QJSEngine &Engine, QObject *Collection)
{
    // The proxy maker is kept on the global object, so its source is evaluated once per engine.
    QJSValue make = Engine.globalObject().property(QStringLiteral("__qovIndexed"));
    if (!make.isCallable()) {
        // Methods are bound to the object: called through the proxy they
        // would not find it.
        make = Engine.evaluate(
            QStringLiteral("(function(o){return new Proxy(o,{"
                           "get:function(t,k){if(typeof k==='string'&&/^[0-9]+$/.test(k))return t.Items(Number(k));"
                           "var v=t[k];return typeof v==='function'?v.bind(t):v;},"
                           "set:function(t,k,v){t[k]=v;return true;}});})"));
        Engine.globalObject().setProperty(QStringLiteral("__qovIndexed"), make);
    }
    return make.call({Engine.newQObject(Collection)});
}

// m_columnsValue is built from m_columns, so the two must stay declared in this order in the
// class.
ScriptDBGridEh::ScriptDBGridEh(QJSEngine &Engine, QTableView &View)
    : QObject(&Engine)
    , m_engine(Engine)
    , m_view(&View)
    , m_columns(new ScriptColumnsEh(View, this))
    , m_columnsValue(ScriptIndexedCollection(Engine, m_columns))
{
}

ScriptDBGridEh::~ScriptDBGridEh() = default;

QObject *ScriptDBGridEh::SelectedField() const
{
    if (!m_view)
        return nullptr;
    int f = -1;
    ClientDataSet *ds = ViewDataSet(*m_view, m_view->currentIndex().column(), f);
    if (!ds)
        return nullptr;
    auto *field = new ScriptField(*ds, f);
    // Each read makes a new field object without a parent, and no C++ code keeps the pointer; the
    // garbage collector has to own it for it to be freed.
    QJSEngine::setObjectOwnership(field, QJSEngine::JavaScriptOwnership);
    return field;
}

} // namespace quendix
