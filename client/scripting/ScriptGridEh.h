#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QJSEngine;
class QTableView;

namespace quendix {

class ClientDataSet;
class ScriptColumnEh;

// TColumnTitleEh: Caption, Alignment, TitleButton.
class ScriptColumnTitleEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnTitleEh)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Alignment MEMBER m_alignment)
    Q_PROPERTY(bool TitleButton MEMBER m_titleButton)

public:
    explicit ScriptColumnTitleEh(ScriptColumnEh &Column);
    ~ScriptColumnTitleEh() override;
    QString Caption() const;
    void SetCaption(const QString &Caption);

private:
    ScriptColumnEh &m_column;
    int m_alignment = 0;
    bool m_titleButton = false;
};

// TColumnFooterEh: ValueType (fvtNon 0 .. fvtStaticText 5).
class ScriptColumnFooterEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnFooterEh)
    Q_PROPERTY(int ValueType MEMBER m_valueType)

public:
    explicit ScriptColumnFooterEh(QObject *Parent);
    ~ScriptColumnFooterEh() override;

private:
    int m_valueType = 0;
};

// TColumnEh: one column of a grid. Visible, Width and Index act on the
// view; Caption, DisplayFormat and ReadOnly on the dataset's field behind
// the column; Tag, Alignment, Color and DisplayCHNCurrency are kept for the
// script (the view has no place for them).
class ScriptColumnEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnEh)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Index READ Index WRITE SetIndex)
    Q_PROPERTY(QString FieldName READ FieldName)
    Q_PROPERTY(QString DisplayFormat READ DisplayFormat WRITE SetDisplayFormat)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QObject *Title READ Title)
    Q_PROPERTY(QObject *Footer READ Footer)
    Q_PROPERTY(int Tag MEMBER m_tag)
    Q_PROPERTY(int Alignment MEMBER m_alignment)
    Q_PROPERTY(int Color MEMBER m_color)
    Q_PROPERTY(bool DisplayCHNCurrency MEMBER m_chnCurrency)

public:
    ScriptColumnEh(QTableView &View, int Column, QObject *Parent);
    ~ScriptColumnEh() override;

    bool Visible() const;
    void SetVisible(bool On);
    int Width() const;
    void SetWidth(int Width);
    // The place the user sees the column at.
    int Index() const;
    void SetIndex(int Index);
    QString FieldName() const;
    QString DisplayFormat() const;
    void SetDisplayFormat(const QString &Format);
    bool ReadOnly() const;
    void SetReadOnly(bool On);
    QObject *Title() const { return m_title; }
    QObject *Footer() const { return m_footer; }

    QString Caption() const;
    void SetCaption(const QString &Caption);

private:
    // The dataset behind the view and the field index of this column.
    ClientDataSet *dataSet(int &Field) const;

    QPointer<QTableView> m_view;
    int m_column;
    ScriptColumnTitleEh *m_title;
    ScriptColumnFooterEh *m_footer;
    int m_tag = 0;
    int m_alignment = 0;
    int m_color = 0;
    bool m_chnCurrency = false;
};

// TDBGridColumnsEh: FINDFIELDNAME(name) (also FindFieldName), Items(i),
// Count. Each column has one wrapper, so what a script keeps on it stays.
class ScriptColumnsEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnsEh)
    Q_PROPERTY(int Count READ Count)

public:
    ScriptColumnsEh(QTableView &View, QObject *Parent);
    ~ScriptColumnsEh() override;

    int Count() const;
    // The first column whose field is Name, ignoring case; null when none.
    Q_INVOKABLE QObject *FINDFIELDNAME(const QString &Name);
    Q_INVOKABLE QObject *FindFieldName(const QString &Name) { return FINDFIELDNAME(Name); }
    Q_INVOKABLE QObject *Items(int Index);

private:
    QPointer<QTableView> m_view;
    std::map<int, ScriptColumnEh *> m_columns;
};

// Collection (with Items(i)) as scripts index it: Collection[i] is
// Collection.Items(i), everything else the object's own.
QJSValue ScriptIndexedCollection(QJSEngine &Engine, QObject *Collection);

// TDBGridEh: Columns (also Columns[i]) and SelectedField (the field of the
// current column).
class ScriptDBGridEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptDBGridEh)
    Q_PROPERTY(QJSValue Columns READ Columns)
    Q_PROPERTY(QObject *SelectedField READ SelectedField)

public:
    ScriptDBGridEh(QJSEngine &Engine, QTableView &View);
    ~ScriptDBGridEh() override;

    QJSValue Columns() const { return m_columnsValue; }
    QObject *SelectedField() const;

private:
    QJSEngine &m_engine;
    QPointer<QTableView> m_view;
    ScriptColumnsEh *m_columns;
    QJSValue m_columnsValue;
};

// The dataset a view shows (through any proxies) and the field index of
// its Column; null when the view shows no dataset.
ClientDataSet *ViewDataSet(const QTableView &View, int Column, int &Field);

} // namespace quendix
