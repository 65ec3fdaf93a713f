#include "client/widgets/FieldBinder.h"

#include "foundation/DateTime.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

namespace quendix {

FieldBinder::FieldBinder(ClientDataSet &dataSet, QObject *parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice, int) { refresh(); });
}

FieldBinder::~FieldBinder()
{
    m_dataSet.RemoveObserver(m_observer);
}

void FieldBinder::add(QWidget *widget, const QString &field)
{
    m_bindings.push_back({widget, m_dataSet.FieldByName(field).Index()});
    show(m_bindings.back());
}

void FieldBinder::bind(QLineEdit *edit, const QString &field)
{
    add(edit, field);
    const int f = m_bindings.back().field;
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, f] {
        if (edit->isModified())
            write(f, Variant(edit->text()));
        edit->setModified(false);
    });
}

void FieldBinder::bind(QComboBox *combo, const QString &field)
{
    add(combo, field);
    const int f = m_bindings.back().field;
    connect(combo, &QComboBox::currentTextChanged, this, [this, f](const QString &text) { write(f, Variant(text)); });
}

void FieldBinder::bind(QCheckBox *check, const QString &field)
{
    add(check, field);
    const int f = m_bindings.back().field;
    connect(check, &QCheckBox::toggled, this, [this, f](bool on) { write(f, Variant(on)); });
}

void FieldBinder::bind(QDateEdit *edit, const QString &field)
{
    add(edit, field);
    const int f = m_bindings.back().field;
    connect(edit, &QDateEdit::dateChanged, this,
            [this, f](QDate d) { write(f, Variant::fromDate(DateTimeValue::fromDate(d))); });
}

void FieldBinder::write(int field, const Variant &value)
{
    if (m_showing || !m_dataSet.Active())
        return;
    try {
        Field &target = m_dataSet.Fields(field);
        if (target.AsVariant() == value || (value.isText() && target.AsString() == value.toString()))
            return;
        if (m_dataSet.state() == ClientDataSet::State::Browse)
            m_dataSet.Edit();
        if (value.isText())
            target.SetAsString(value.toString());
        else
            target.SetAsVariant(value);
    } catch (const Exception &e) {
        refresh();
        Q_EMIT editFailed(e.message());
    }
}

void FieldBinder::show(const Binding &b)
{
    QWidget *w = b.widget.data();
    if (!w)
        return;
    const bool active = m_dataSet.Active();
    Field &field = m_dataSet.Fields(b.field);
    const bool editable = active && !field.Def().readOnly;
    m_showing = true;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(active ? field.AsString() : QString());
        edit->setModified(false);
        edit->setReadOnly(!editable);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        combo->setCurrentText(active ? field.AsString() : QString());
        combo->setEnabled(editable);
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        check->setChecked(active && field.AsBoolean());
        check->setEnabled(editable);
    } else if (auto *date = qobject_cast<QDateEdit *>(w)) {
        date->setDate(active && !field.IsNull() ? DateTimeValue::toDate(field.AsDateTime()) : date->minimumDate());
        date->setReadOnly(!editable);
    }
    m_showing = false;
}

void FieldBinder::refresh()
{
    for (const Binding &b : m_bindings)
        show(b);
}

} // namespace quendix
