/*
 * Keeps widgets and the fields of one data set in step, in both directions. A notice from the data
 * set redraws every bound widget through show(), and a widget's change signal goes to write(),
 * which puts the data set into edit when needed. m_showing stops a redraw from being written back
 * as user input. Line edits write only when editing finishes, so TakeTypedInput and
 * TypedInput::Write carry over text still being typed. The data set must outlive its binders,
 * since the destructor unregisters from it.
 */
#include "client/widgets/FieldBinder.h"

#include "client/widgets/FieldControl.h"
#include "client/widgets/NumberValidator.h"
#include "foundation/Exception.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace quendix {

namespace {
// Binders live on the GUI thread only.
std::vector<FieldBinder *> &liveBinders()
{
    static std::vector<FieldBinder *> binders;
    return binders;
}
} // namespace

FieldBinder::FieldBinder(ClientDataSet &dataSet, QObject *parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    // The kind of notice is ignored: each one redraws all bindings.
    m_observer = m_dataSet.AddObserver([this](ClientDataSet::Notice, int) { refresh(); });
    liveBinders().push_back(this);
}

FieldBinder::~FieldBinder()
{
    std::erase(liveBinders(), this);
    m_dataSet.RemoveObserver(m_observer);
}

// Copies out the unfinished text of each line edit bound to DataSet, across all binders. The copy
// is needed because a redraw replaces what the box shows with the field's value.
FieldBinder::TypedInput FieldBinder::TakeTypedInput(ClientDataSet &DataSet)
{
    TypedInput typed;
    for (FieldBinder *binder : liveBinders()) {
        if (&binder->m_dataSet != &DataSet)
            continue;
        for (const Binding &b : binder->m_bindings) {
            auto *edit = qobject_cast<QLineEdit *>(b.widget.data());
            if (!edit || !edit->isModified())
                continue;
            // Cleared so that a later editingFinished does not write the same text again.
            edit->setModified(false);
            typed.m_texts.push_back({binder, b.field, edit->text()});
        }
    }
    return typed;
}

void FieldBinder::TypedInput::Write()
{
    for (const Text &t : m_texts)
        if (t.binder)
            t.binder->write(t.field, Variant(t.text));
    m_texts.clear();
}

void FieldBinder::add(QWidget *widget, const QString &field)
{
    // The field is kept by index, so the order of the fields must not change while bound.
    m_bindings.push_back({widget, m_dataSet.FieldByName(field).Index(), Variant()});
    show(m_bindings.back());
}

void FieldBinder::bind(QLineEdit *edit, const QString &field)
{
    add(edit, field);
    const int f = m_bindings.back().field;
    // A number field takes numbers only, so a text it cannot hold is not
    // dropped later; a box with a filter of its own keeps it.
    if (!edit->validator()) {
        const StorageKind kind = StorageKindOf(m_dataSet.Fields(f).DataType());
        if (kind == StorageKind::Int32 || kind == StorageKind::Int64)
            SetNumberBox(edit, 0);
        else if (kind == StorageKind::Float || kind == StorageKind::Decimal)
            SetNumberBox(edit, 4);
    }
    // Leaving a box the user did not touch writes nothing, so its displayed text is not stored
    // back over the value.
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
    connect(combo, &QComboBox::currentTextChanged, this, [this, combo, f] { write(f, FieldControl::Read(combo)); });
}

void FieldBinder::bind(QCheckBox *check, const QString &field, const Variant &Checked, const Variant &Unchecked)
{
    // Does not go through add(), because show() needs the Checked value already in the binding.
    m_bindings.push_back({check, m_dataSet.FieldByName(field).Index(), Checked});
    show(m_bindings.back());
    const int f = m_bindings.back().field;
    connect(check, &QCheckBox::toggled, this,
            [this, f, Checked, Unchecked](bool on) { write(f, on ? Checked : Unchecked); });
}

void FieldBinder::bind(QDateEdit *edit, const QString &field)
{
    add(edit, field);
    const int f = m_bindings.back().field;
    connect(edit, &QDateEdit::dateChanged, this, [this, edit, f] { write(f, FieldControl::Read(edit)); });
}

void FieldBinder::bind(QSpinBox *spin, const QString &field)
{
    add(spin, field);
    const int f = m_bindings.back().field;
    connect(spin, &QSpinBox::valueChanged, this, [this, spin, f] { write(f, FieldControl::Read(spin)); });
}

void FieldBinder::bind(QDoubleSpinBox *spin, const QString &field)
{
    add(spin, field);
    const int f = m_bindings.back().field;
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, spin, f] { write(f, FieldControl::Read(spin)); });
}

void FieldBinder::bind(QPlainTextEdit *memo, const QString &field)
{
    add(memo, field);
    const int f = m_bindings.back().field;
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, f] { write(f, FieldControl::Read(memo)); });
}

void FieldBinder::write(int field, const Variant &value)
{
    if (m_showing || !m_dataSet.Active())
        return;
    try {
        Field &target = m_dataSet.Fields(field);
        // An unchanged value must not start an edit: typing 12 over a field whose text is already
        // 12 leaves the data set in Browse.
        if (target.AsVariant() == value || (value.isText() && target.AsString() == value.toString()))
            return;
        if (m_dataSet.state() == ClientDataSet::State::Browse)
            m_dataSet.Edit();
        if (value.isText())
            target.SetAsString(value.toString());
        else
            target.SetAsVariant(value);
    } catch (const Exception &e) {
        // Puts the stored values back into the widgets before the listener hears of the failure.
        refresh();
        Q_EMIT editFailed(e.message());
    }
}

void FieldBinder::show(const Binding &b)
{
    QWidget *w = b.widget.data();
    // The widget may be destroyed before its binder; its binding is then skipped.
    if (!w)
        return;
    const bool active = m_dataSet.Active();
    Field &field = m_dataSet.Fields(b.field);
    const bool editable = active && !field.Def().readOnly;
    // Setting a widget's value emits its change signal at once, and write() returns early while
    // this is set.
    m_showing = true;
    if (auto *check = qobject_cast<QCheckBox *>(w)) {
        // Compared by value or by text, so a Checked of 1 also matches a field reading "1". Null
        // or any other value shows unticked.
        const bool ticked =
            active && !field.IsNull() && (field.AsVariant() == b.checked || field.AsString() == b.checked.toString());
        check->setChecked(ticked);
    } else {
        FieldControl::Show(w, field);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setModified(false);
        edit->setReadOnly(!editable);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        // Date edits come here too, being spin boxes in Qt.
        spin->setReadOnly(!editable);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        memo->setReadOnly(!editable);
    } else {
        // Combo boxes and check boxes have no read-only mode, so they are disabled instead.
        w->setEnabled(editable);
    }
    m_showing = false;
}

void FieldBinder::refresh()
{
    for (const Binding &b : m_bindings)
        show(b);
}

} // namespace quendix
