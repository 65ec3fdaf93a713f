/*
 * Lets scripts work with a ClientDataSet and its fields. A ScriptDataSet either owns its dataset
 * or borrows one, and FieldByName hands out ScriptField objects that hold the dataset and a column
 * index. A field keeps no value: every read and write goes to the dataset at that moment.
 */
#include "client/scripting/ScriptDataSet.h"

#include "client/scripting/ScriptValues.h"
#include "foundation/Field.h"

#include <QJSEngine>

namespace quendix {

// m_dataSet points into m_own, so m_own must be initialised first.
ScriptDataSet::ScriptDataSet()
    : m_own(std::make_unique<ClientDataSet>())
    , m_dataSet(m_own.get())
{
}

// The dataset is borrowed and has to outlive this wrapper and the fields taken from it.
ScriptDataSet::ScriptDataSet(ClientDataSet &DataSet)
    : m_dataSet(&DataSet)
{
}

ScriptDataSet::~ScriptDataSet() = default;

QJSValue ScriptDataSet::FieldByName(const QString &Name)
{
    // The engine is known only once this object has been handed to a script; without one, no error
    // can be raised and undefined is returned.
    QJSEngine *engine = qjsEngine(this);
    const int index = m_dataSet->FieldIndex(Name);
    if (!engine)
        return QJSValue();
    if (index < 0) {
        // throwError only marks the exception as pending, so the method must still return at once.
        engine->throwError(QJSValue::ReferenceError, QStringLiteral("字段") + Name + QStringLiteral("不存在"));
        return QJSValue();
    }
    // The new field has no parent, so the engine owns it and frees it when the script drops it.
    return engine->newQObject(new ScriptField(*m_dataSet, index, this));
}

QString ScriptDataSet::FieldName(int Index)
{
    if (Index < 0 || Index >= m_dataSet->FieldCount())
        return QString();
    return m_dataSet->Fields(Index).FieldName();
}

ScriptField::ScriptField(ClientDataSet &DataSet, int Index, ScriptDataSet *Owner)
    : m_dataSet(DataSet)
    , m_index(Index)
    , m_owner(Owner)
{
}

ScriptField::~ScriptField() = default;

QString ScriptField::AsString() const
{
    return m_dataSet.Fields(m_index).AsString();
}
void ScriptField::SetAsString(const QString &v)
{
    ScriptGuard(this, [&] { m_dataSet.Fields(m_index).SetAsString(v); });
}
int ScriptField::AsInteger() const
{
    return ScriptGuard(const_cast<ScriptField *>(this), [this] { return m_dataSet.Fields(m_index).AsInteger(); });
}
void ScriptField::SetAsInteger(int v)
{
    ScriptGuard(this, [&] { m_dataSet.Fields(m_index).SetAsInteger(v); });
}
double ScriptField::AsFloat() const
{
    return ScriptGuard(const_cast<ScriptField *>(this), [this] { return m_dataSet.Fields(m_index).AsFloat(); });
}
void ScriptField::SetAsFloat(double v)
{
    ScriptGuard(this, [&] { m_dataSet.Fields(m_index).SetAsFloat(v); });
}
bool ScriptField::AsBoolean() const
{
    return ScriptGuard(const_cast<ScriptField *>(this), [this] { return m_dataSet.Fields(m_index).AsBoolean(); });
}
void ScriptField::SetAsBoolean(bool v)
{
    ScriptGuard(this, [&] { m_dataSet.Fields(m_index).SetAsBoolean(v); });
}
bool ScriptField::IsNull() const
{
    return m_dataSet.Fields(m_index).IsNull();
}
QString ScriptField::FieldName() const
{
    return m_dataSet.Fields(m_index).FieldName();
}

// With an owner, the script gets back the same object it took the field from. Otherwise each call
// makes a new wrapper that only borrows the dataset, so freeing it leaves the dataset alone.
QObject *ScriptField::DataSet() const
{
    if (m_owner)
        return m_owner.data();
    // A grid's field has no script dataset yet: a wrapper of its own, which
    // the script's engine frees.
    auto *wrapper = new ScriptDataSet(m_dataSet);
    QJSEngine::setObjectOwnership(wrapper, QJSEngine::JavaScriptOwnership);
    return wrapper;
}

QJSValue ScriptField::Value() const
{
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return QJSValue();
    return ToScriptValue(*engine, m_dataSet.Fields(m_index).AsVariant());
}

void ScriptField::SetValue(const QJSValue &v)
{
    // ToVariant runs inside the guarded call, so a failing conversion is treated like a failing
    // assignment.
    ScriptGuard(this, [&] { m_dataSet.Fields(m_index).SetAsVariant(ToVariant(v)); });
}

} // namespace quendix
