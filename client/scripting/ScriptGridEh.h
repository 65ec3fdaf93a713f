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

// What a script sets on a column, handed to the grid's model as header
// data of the column (models that do not keep them ignore them): the cells'
// colour (TColor, 0x00BBGGRR) and alignment (TAlignment), the title's
// alignment and button, and the footer's kind (TFooterValueType) and its
// static text (fvtStaticText).
enum ScriptColumnRole : int {
    ColumnColorRole = Qt::UserRole + 40,
    ColumnAlignmentRole,
    ColumnTitleAlignmentRole,
    ColumnTitleButtonRole,
    ColumnFooterKindRole,
    ColumnFooterValueRole,
};
// TAlignment (taLeftJustify 0, taRightJustify 1, taCenter 2) as Qt's.
Qt::Alignment ScriptAlignment(int Alignment);

// TColumnTitleEh: Caption, Alignment, TitleButton.
class ScriptColumnTitleEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnTitleEh)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool TitleButton READ TitleButton WRITE SetTitleButton)

public:
    explicit ScriptColumnTitleEh(ScriptColumnEh &Column);
    ~ScriptColumnTitleEh() override;
    QString Caption() const;
    void SetCaption(const QString &Caption);
    int Alignment() const { return m_alignment; }
    void SetAlignment(int Alignment);
    bool TitleButton() const { return m_titleButton; }
    void SetTitleButton(bool On);

private:
    ScriptColumnEh &m_column;
    int m_alignment = 0;
    bool m_titleButton = false;
};

// TColumnFooterEh: ValueType (fvtNon 0 .. fvtStaticText 5) and Value, the
// text a static footer shows.
class ScriptColumnFooterEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptColumnFooterEh)
    Q_PROPERTY(int ValueType READ ValueType WRITE SetValueType)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)

public:
    explicit ScriptColumnFooterEh(ScriptColumnEh &Column);
    ~ScriptColumnFooterEh() override;
    int ValueType() const { return m_valueType; }
    void SetValueType(int Type);
    QString Value() const { return m_value; }
    void SetValue(const QString &Text);

private:
    ScriptColumnEh &m_column;
    int m_valueType = 0;
    QString m_value;
};

// TColumnEh: one column of a grid. Visible, Width and Index act on the
// view; Caption, DisplayFormat and ReadOnly on the dataset's field behind
// the column; Color, Alignment, the title's Alignment and TitleButton and
// the footer's ValueType go to the view's model (ScriptColumnRole); Tag and
// DisplayCHNCurrency are kept for the script.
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
    Q_PROPERTY(int Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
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
    int Alignment() const { return m_alignment; }
    void SetAlignment(int Alignment);
    int Color() const { return m_color; }
    void SetColor(int Color);
    // Hands a look to the view's model.
    void SetLook(int Role, const QVariant &Value);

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
