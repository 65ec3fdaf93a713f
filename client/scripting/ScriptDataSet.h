#pragma once

#include "client/scripting/ScriptValues.h"
#include "foundation/ClientDataSet.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quendix {

// A client dataset as scripts see it: the dataset of a window (not owned)
// or one the script made (owned). Pascal-style scripts read
// "ds.FieldByName('ID').AsString" and loop "while (!ds.Eof)".
class ScriptDataSet final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptDataSet)
    Q_PROPERTY(bool Eof READ Eof)
    Q_PROPERTY(bool Bof READ Bof)
    Q_PROPERTY(int RecordCount READ RecordCount)
    Q_PROPERTY(int RecNo READ RecNo WRITE SetRecNo)
    Q_PROPERTY(bool IsEmpty READ IsEmpty)
    Q_PROPERTY(bool Active READ Active)

public:
    // A dataset of its own.
    ScriptDataSet();
    // A window's dataset; it must outlive the script.
    explicit ScriptDataSet(ClientDataSet &DataSet);
    ~ScriptDataSet() override;

    ClientDataSet &DataSet() { return *m_dataSet; }

    bool Eof() const { return m_dataSet->Eof(); }
    bool Bof() const { return m_dataSet->Bof(); }
    int RecordCount() const { return m_dataSet->RecordCount(); }
    int RecNo() const { return m_dataSet->RecNo(); }
    void SetRecNo(int recNo)
    {
        ScriptGuard(this, [&] { m_dataSet->SetRecNo(recNo); });
    }
    bool IsEmpty() const { return m_dataSet->IsEmpty(); }
    bool Active() const { return m_dataSet->Active(); }

    Q_INVOKABLE void First()
    {
        ScriptGuard(this, [this] { m_dataSet->First(); });
    }
    Q_INVOKABLE void Last()
    {
        ScriptGuard(this, [this] { m_dataSet->Last(); });
    }
    Q_INVOKABLE void Next()
    {
        ScriptGuard(this, [this] { m_dataSet->Next(); });
    }
    Q_INVOKABLE void Prior()
    {
        ScriptGuard(this, [this] { m_dataSet->Prior(); });
    }
    Q_INVOKABLE void Close()
    {
        ScriptGuard(this, [this] { m_dataSet->Close(); });
    }
    Q_INVOKABLE void CreateDataSet()
    {
        ScriptGuard(this, [this] { m_dataSet->CreateDataSet(); });
    }
    Q_INVOKABLE void Edit()
    {
        ScriptGuard(this, [this] { m_dataSet->Edit(); });
    }
    Q_INVOKABLE void Append()
    {
        ScriptGuard(this, [this] { m_dataSet->Append(); });
    }
    Q_INVOKABLE void Post()
    {
        ScriptGuard(this, [this] { m_dataSet->Post(); });
    }
    Q_INVOKABLE void Cancel()
    {
        ScriptGuard(this, [this] { m_dataSet->Cancel(); });
    }
    Q_INVOKABLE void Delete()
    {
        ScriptGuard(this, [this] { m_dataSet->Delete(); });
    }
    // A field object with AsString, AsInteger, AsFloat, AsBoolean and Value.
    Q_INVOKABLE QJSValue FieldByName(const QString &Name);
    Q_INVOKABLE int FieldCount() const { return m_dataSet->FieldCount(); }
    Q_INVOKABLE QString FieldName(int Index);

private:
    std::unique_ptr<ClientDataSet> m_own;
    ClientDataSet *m_dataSet;
};

// One field of a script dataset.
class ScriptField final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptField)
    Q_PROPERTY(QString AsString READ AsString WRITE SetAsString)
    Q_PROPERTY(int AsInteger READ AsInteger WRITE SetAsInteger)
    Q_PROPERTY(double AsFloat READ AsFloat WRITE SetAsFloat)
    Q_PROPERTY(bool AsBoolean READ AsBoolean WRITE SetAsBoolean)
    Q_PROPERTY(QJSValue Value READ Value WRITE SetValue)
    Q_PROPERTY(bool IsNull READ IsNull)
    Q_PROPERTY(QString FieldName READ FieldName)
    Q_PROPERTY(QObject *DataSet READ DataSet)

public:
    // Owner: the script's object of DataSet, when there is one; DataSet
    // then answers with it, so a script compares it with its own.
    ScriptField(ClientDataSet &DataSet, int Index, ScriptDataSet *Owner = nullptr);
    ~ScriptField() override;

    QString AsString() const;
    void SetAsString(const QString &v);
    int AsInteger() const;
    void SetAsInteger(int v);
    double AsFloat() const;
    void SetAsFloat(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    QJSValue Value() const;
    void SetValue(const QJSValue &v);
    bool IsNull() const;
    QString FieldName() const;
    QObject *DataSet() const;

private:
    ClientDataSet &m_dataSet;
    int m_index;
    QPointer<ScriptDataSet> m_owner;
};

} // namespace quendix
