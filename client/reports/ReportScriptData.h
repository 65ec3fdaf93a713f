#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

#include <vector>

namespace quendix {

class ClientDataSet;

// What report expressions read through the script: the current value of a
// field of a report dataset, by the names the format uses.
class ReportScriptData final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportScriptData)

public:
    explicit ReportScriptData(QObject *parent);
    ~ReportScriptData() override;

    void AddDataSet(const QString &Name, ClientDataSet *DataSet);
    Q_INVOKABLE QJSValue f(const QString &DataSet, const QString &Field);

private:
    std::vector<std::pair<QString, ClientDataSet *>> m_dataSets;
};

} // namespace quendix
