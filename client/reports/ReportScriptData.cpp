/*
 * Lets report scripts read fields: datasets are registered by name, and f looks one up, reads the
 * field from it and converts the value for the engine. The dataset pointers are not owned and must
 * stay valid while scripts can call f.
 */
#include "client/reports/ReportScriptData.h"

#include "client/scripting/ScriptValues.h"
#include "foundation/ClientDataSet.h"

#include <QJSEngine>

namespace quendix {

ReportScriptData::ReportScriptData(QObject *parent)
    : QObject(parent)
{
}

ReportScriptData::~ReportScriptData() = default;

void ReportScriptData::AddDataSet(const QString &Name, ClientDataSet *DataSet)
{
    m_dataSets.emplace_back(Name, DataSet);
}

QJSValue ReportScriptData::f(const QString &DataSet, const QString &Field)
{
    QJSEngine *engine = qjsEngine(this);
    for (const auto &[name, found] : m_dataSets) {
        if (name.compare(DataSet, Qt::CaseInsensitive) != 0)
            continue;
        // Before C++20 a lambda can't capture a structured binding, but it can capture this
        // reference.
        const auto &ds = found;
        return ScriptGuard(this, [&]() -> QJSValue {
            Variant v = ds->IsEmpty() ? Variant::null() : ds->FieldByName(Field).AsVariant();
            return engine ? ToScriptValue(*engine, v) : QJSValue();
        });
    }
    if (engine)
        engine->throwError(QStringLiteral("数据集“%1”不存在").arg(DataSet));
    return QJSValue();
}

} // namespace quendix
