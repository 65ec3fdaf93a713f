/*
 * Gives scripts objects that stand for Qt edit, number, date and grid controls. ScriptControl
 * picks the wrapper by the control's class; reads and writes then go straight to the control, with
 * no copy of its state kept here. Events run the other way: a signal of the control reaches its
 * wrapper, which hands the stored script function to the runner. The wrappers are children of the
 * engine, while guarded pointers let the controls be destroyed earlier.
 */
#include "client/scripting/ScriptControlsEh.h"

#include "client/scripting/ScriptGridEh.h"
#include "client/widgets/TQOV_DBEditEh.h"

#include <QDateTimeEdit>
#include <QJSEngine>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

namespace quendix {

// Each call that wraps makes a new object, so handlers set on one edit wrapper are not seen on
// another made for the same edit. A null Control comes back as null.
QObject *ScriptControl(QJSEngine &Engine, QObject *Control, const ScriptEventRunner &Runner)
{
    if (auto *view = qobject_cast<QTableView *>(Control))
        return new ScriptDBGridEh(Engine, *view);
    if (auto *edit = qobject_cast<QLineEdit *>(Control))
        return new ScriptDBEditEh(Engine, *edit, Runner);
    // QDateTimeEdit is a QAbstractSpinBox too. Without the second test a date editor would get the
    // number wrapper and never reach the branch below.
    if (auto *number = qobject_cast<QAbstractSpinBox *>(Control);
        number && (qobject_cast<QSpinBox *>(number) || qobject_cast<QDoubleSpinBox *>(number)))
        return new ScriptDBNumberEditEh(Engine, *number);
    if (auto *date = qobject_cast<QDateTimeEdit *>(Control))
        return new ScriptDateTimePicker(Engine, *date);
    return Control;
}

ScriptDateTimePicker::ScriptDateTimePicker(QJSEngine &Engine, QDateTimeEdit &Edit)
    : QObject(&Engine)
    , m_edit(&Edit)
{
}

ScriptDateTimePicker::~ScriptDateTimePicker() = default;

QDateTime ScriptDateTimePicker::DateTime() const
{
    return m_edit ? m_edit->dateTime() : QDateTime();
}

// The value may be given in another time zone, such as UTC; the conversion keeps the instant and
// shows it in local time.
void ScriptDateTimePicker::SetDateTime(const QDateTime &Value)
{
    // An invalid date (a text that is none) leaves the picker as it was.
    if (m_edit && Value.isValid())
        m_edit->setDateTime(Value.toLocalTime());
}

bool ScriptDateTimePicker::Enabled() const
{
    return m_edit && m_edit->isEnabled();
}

void ScriptDateTimePicker::SetEnabled(bool On)
{
    if (m_edit)
        m_edit->setEnabled(On);
}

ScriptDBNumberEditEh::ScriptDBNumberEditEh(QJSEngine &Engine, QAbstractSpinBox &Edit)
    : QObject(&Engine)
    , m_edit(&Edit)
{
}

ScriptDBNumberEditEh::~ScriptDBNumberEditEh() = default;

// Null means that the control is gone; a living spin box has a number in every state.
QJSValue ScriptDBNumberEditEh::Value() const
{
    if (auto *i = qobject_cast<QSpinBox *>(m_edit.data()))
        return i->value();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(m_edit.data()))
        return d->value();
    return QJSValue(QJSValue::NullValue);
}

// A fraction written to a QSpinBox loses its decimals (2.7 becomes 2), and null writes 0. Qt then
// limits the number to the control's range.
void ScriptDBNumberEditEh::SetValue(const QJSValue &Value)
{
    if (auto *i = qobject_cast<QSpinBox *>(m_edit.data()))
        i->setValue(Value.toInt());
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(m_edit.data()))
        d->setValue(Value.toNumber());
}

bool ScriptDBNumberEditEh::Enabled() const
{
    return m_edit && m_edit->isEnabled();
}

void ScriptDBNumberEditEh::SetEnabled(bool On)
{
    if (m_edit)
        m_edit->setEnabled(On);
}

ScriptEditButtonEh::ScriptEditButtonEh(QJSEngine &Engine, TEditButtonEh &Button, QObject *Sender,
                                       ScriptEventRunner Runner)
    : QObject(&Engine)
    , m_engine(Engine)
    , m_button(&Button)
    , m_sender(Sender)
    , m_runner(std::move(Runner))
{
    // The signal passes Handled by reference, so the handler's answer is back with the button when
    // the signal returns. With this as context, the connection ends with the wrapper.
    connect(&Button, &TEditButtonEh::Clicked, this, [this](TEditButtonEh *, bool &Handled) { clicked(Handled); });
}

ScriptEditButtonEh::~ScriptEditButtonEh() = default;

int ScriptEditButtonEh::Style() const
{
    return m_button ? m_button->Style() : 0;
}

void ScriptEditButtonEh::SetStyle(int Style)
{
    if (m_button)
        m_button->SetStyle(Style);
}

int ScriptEditButtonEh::ShortCut() const
{
    return m_button ? m_button->ShortCut() : 0;
}

void ScriptEditButtonEh::SetShortCut(int Code)
{
    if (m_button)
        m_button->SetShortCut(Code);
}

void ScriptEditButtonEh::clicked(bool &Handled)
{
    // Without a handler, Handled keeps the value the button sent.
    if (!m_onClick.isCallable() || !m_runner)
        return;
    // Handled is a VAR parameter: an object whose value the handler sets.
    QJSValue handled = m_engine.newObject();
    handled.setProperty(QStringLiteral("value"), Handled);
    m_runner(m_onClick, {m_sender ? m_engine.newQObject(m_sender) : QJSValue(QJSValue::NullValue), handled});
    // toBool follows script rules, so a handler that sets 1 also counts as having handled the
    // click.
    Handled = handled.property(QStringLiteral("value")).toBool();
}

ScriptEditButtonsEh::ScriptEditButtonsEh(QJSEngine &Engine, TQOV_DBEditEh &Edit, QObject *Sender,
                                         ScriptEventRunner Runner)
    : QObject(&Engine)
    , m_engine(Engine)
    , m_edit(&Edit)
    , m_sender(Sender)
    , m_runner(std::move(Runner))
{
}

ScriptEditButtonsEh::~ScriptEditButtonsEh() = default;

int ScriptEditButtonsEh::Count() const
{
    return m_edit ? m_edit->ButtonCount() : 0;
}

// Finds or makes the script object of a button. The search runs over the engine's children, where
// each ScriptEditButtonEh puts itself on construction, so several collections for one edit share a
// button's wrapper. That wrapper keeps the sender and runner of the collection that first made it.
QObject *ScriptEditButtonsEh::wrap(TEditButtonEh *Button)
{
    if (!Button)
        return nullptr;
    // One wrapper per button and engine, so its handler stays assigned.
    for (QObject *child : m_engine.children()) {
        auto *w = qobject_cast<ScriptEditButtonEh *>(child);
        if (w && w->property("__button").value<QObject *>() == Button)
            return w;
    }
    auto *w = new ScriptEditButtonEh(m_engine, *Button, m_sender, m_runner);
    // This mark is what the search above compares; without it each access would make a new wrapper
    // and a handler assigned earlier would not be found.
    w->setProperty("__button", QVariant::fromValue(static_cast<QObject *>(Button)));
    return w;
}

// Adds a real button to the edit on every call, unlike Items, which only looks one up.
QObject *ScriptEditButtonsEh::Add()
{
    return m_edit ? wrap(m_edit->AddButton()) : nullptr;
}

QObject *ScriptEditButtonsEh::Items(int Index)
{
    return m_edit ? wrap(m_edit->Button(Index)) : nullptr;
}

ScriptDBEditEh::ScriptDBEditEh(QJSEngine &Engine, QLineEdit &Edit, ScriptEventRunner Runner)
    : QObject(&Engine)
    , m_engine(Engine)
    , m_edit(&Edit)
    , m_runner(std::move(Runner))
{
    // Only a TQOV_DBEditEh has buttons and the double-click signal. For a plain QLineEdit,
    // EditButtons stays null, and OnDblClick can be set but is not called from here.
    if (auto *eh = qobject_cast<TQOV_DBEditEh *>(&Edit)) {
        m_buttons = new ScriptEditButtonsEh(Engine, *eh, this, m_runner);
        m_buttonsValue = ScriptIndexedCollection(Engine, m_buttons);
        connect(eh, &TQOV_DBEditEh::DoubleClicked, this, [this] {
            if (m_onDblClick.isCallable() && m_runner)
                m_runner(m_onDblClick, {m_engine.newQObject(this)});
        });
    }
}

ScriptDBEditEh::~ScriptDBEditEh() = default;

QString ScriptDBEditEh::Text() const
{
    return m_edit ? m_edit->text() : QString();
}

void ScriptDBEditEh::SetText(const QString &Text)
{
    if (m_edit)
        m_edit->setText(Text);
}

// An empty edit gives an empty string, not null.
QJSValue ScriptDBEditEh::Value() const
{
    return Text();
}

void ScriptDBEditEh::SetValue(const QJSValue &Value)
{
    // Null and undefined clear the edit; toString alone would write the words "null" or
    // "undefined" into it.
    SetText(Value.isNull() || Value.isUndefined() ? QString() : Value.toString());
}

// An edit of another class has no such text: reading gives an empty string and writing does
// nothing.
QString ScriptDBEditEh::BakText() const
{
    auto *eh = qobject_cast<TQOV_DBEditEh *>(m_edit.data());
    return eh ? eh->BakText() : QString();
}

void ScriptDBEditEh::SetBakText(const QString &Text)
{
    if (auto *eh = qobject_cast<TQOV_DBEditEh *>(m_edit.data()))
        eh->SetBakText(Text);
}

bool ScriptDBEditEh::Enabled() const
{
    return m_edit && m_edit->isEnabled();
}

void ScriptDBEditEh::SetEnabled(bool On)
{
    if (m_edit)
        m_edit->setEnabled(On);
}

} // namespace quendix
