#pragma once

#include "client/scripting/ScriptMenus.h"

#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractSpinBox;
class QDateTimeEdit;
class QJSEngine;
class QLineEdit;
class QTableView;
class QWidget;

namespace quendix {

class TEditButtonEh;
class TQOV_DBEditEh;

// The edit and grid controls as scripts see them, by the class and property
// names the program's scripts use (TDBEditEh, TEditButtonEh, TDBGridEh,
// TColumnEh ...). Each wrapper belongs to the script's engine and follows
// its control with a guarded pointer: after the control is gone it reads
// empty values and writes nothing. VAR parameters of handlers are objects
// with a "value" property, as everywhere in the library:
//     E.EditButtons.Items(0).OnClick = function(Sender, Handled) { Handled.value = true; };

// The wrapper for Control that scripts should see: a grid or an edit
// wrapped, any other object as it is.
QObject *ScriptControl(QJSEngine &Engine, QObject *Control, const ScriptEventRunner &Runner);

// TEditButtonEh: Style (TEditButtonStyleEh ordinal), ShortCut (code),
// OnClick (Sender, Handled); Sender is the edit the button belongs to.
class ScriptEditButtonEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptEditButtonEh)
    Q_PROPERTY(int Style READ Style WRITE SetStyle)
    Q_PROPERTY(int ShortCut READ ShortCut WRITE SetShortCut)
    Q_PROPERTY(QJSValue OnClick READ OnClick WRITE SetOnClick)

public:
    ScriptEditButtonEh(QJSEngine &Engine, TEditButtonEh &Button, QObject *Sender, ScriptEventRunner Runner);
    ~ScriptEditButtonEh() override;

    int Style() const;
    void SetStyle(int Style);
    int ShortCut() const;
    void SetShortCut(int Code);
    QJSValue OnClick() const { return m_onClick; }
    void SetOnClick(const QJSValue &Handler) { m_onClick = Handler; }

private:
    void clicked(bool &Handled);

    QJSEngine &m_engine;
    QPointer<TEditButtonEh> m_button;
    QPointer<QObject> m_sender;
    ScriptEventRunner m_runner;
    QJSValue m_onClick;
};

// TEditButtonsEh: Add(), Items(i) and Count.
class ScriptEditButtonsEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptEditButtonsEh)
    Q_PROPERTY(int Count READ Count)

public:
    // Sender: the script's object of Edit.
    ScriptEditButtonsEh(QJSEngine &Engine, TQOV_DBEditEh &Edit, QObject *Sender, ScriptEventRunner Runner);
    ~ScriptEditButtonsEh() override;

    int Count() const;
    Q_INVOKABLE QObject *Add();
    Q_INVOKABLE QObject *Items(int Index);

private:
    QObject *wrap(TEditButtonEh *Button);

    QJSEngine &m_engine;
    QPointer<TQOV_DBEditEh> m_edit;
    QPointer<QObject> m_sender;
    ScriptEventRunner m_runner;
};

// TDBEditEh / TQOV_DBEditEh: Text, EditText, Value, BAK_TEXT, EditButtons
// (also EditButtons[i]), OnDblClick (Sender).
class ScriptDBEditEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptDBEditEh)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString TEXT READ Text WRITE SetText)
    Q_PROPERTY(QString EditText READ Text WRITE SetText)
    Q_PROPERTY(QJSValue Value READ Value WRITE SetValue)
    Q_PROPERTY(QString BAK_TEXT READ BakText WRITE SetBakText)
    Q_PROPERTY(QString Bak_Text READ BakText WRITE SetBakText)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QJSValue EditButtons READ EditButtons)
    Q_PROPERTY(QJSValue OnDblClick READ OnDblClick WRITE SetOnDblClick)

public:
    ScriptDBEditEh(QJSEngine &Engine, QLineEdit &Edit, ScriptEventRunner Runner);
    ~ScriptDBEditEh() override;

    QString Text() const;
    void SetText(const QString &Text);
    QJSValue Value() const;
    void SetValue(const QJSValue &Value);
    QString BakText() const;
    void SetBakText(const QString &Text);
    bool Enabled() const;
    void SetEnabled(bool On);
    // Also EditButtons[i]; null for an edit without buttons of its own.
    QJSValue EditButtons() const { return m_buttonsValue; }
    QJSValue OnDblClick() const { return m_onDblClick; }
    void SetOnDblClick(const QJSValue &Handler) { m_onDblClick = Handler; }

private:
    QJSEngine &m_engine;
    QPointer<QLineEdit> m_edit;
    ScriptEventRunner m_runner;
    ScriptEditButtonsEh *m_buttons = nullptr;
    QJSValue m_buttonsValue{QJSValue::NullValue};
    QJSValue m_onDblClick;
};

// TDBNumberEditEh: Value (a number, null when empty) and Enabled of a
// number editor.
class ScriptDBNumberEditEh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptDBNumberEditEh)
    Q_PROPERTY(QJSValue Value READ Value WRITE SetValue)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    ScriptDBNumberEditEh(QJSEngine &Engine, QAbstractSpinBox &Edit);
    ~ScriptDBNumberEditEh() override;

    QJSValue Value() const;
    void SetValue(const QJSValue &Value);
    bool Enabled() const;
    void SetEnabled(bool On);

private:
    QPointer<QAbstractSpinBox> m_edit;
};

// TDateTimePicker: DateTime (a script Date; written also as a text the
// engine reads as a date) and Enabled of a date or date-time editor.
class ScriptDateTimePicker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptDateTimePicker)
    Q_PROPERTY(QDateTime DateTime READ DateTime WRITE SetDateTime)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    ScriptDateTimePicker(QJSEngine &Engine, QDateTimeEdit &Edit);
    ~ScriptDateTimePicker() override;

    QDateTime DateTime() const;
    void SetDateTime(const QDateTime &Value);
    bool Enabled() const;
    void SetEnabled(bool On);

private:
    QPointer<QDateTimeEdit> m_edit;
};

} // namespace quendix
