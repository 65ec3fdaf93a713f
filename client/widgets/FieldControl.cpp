/*
 * Moves one value between a dataset field and an edit control, in both directions. Show and Read
 * ask KindOf for the kind of the control and then cast to the matching class, so KindOf and the
 * two switches have to be changed together. Nothing is remembered between calls: a combo box is
 * classed anew from its current items, so its items must be filled in before a value is shown or
 * read. The helpers find the combo item for a field and recognize the date that stands for null.
 */
#include "client/widgets/FieldControl.h"

#include "client/widgets/TQOV_ComboBox.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"
#include "foundation/Decimal.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace quendix {

namespace {

// One item with data is enough to class the box as one with codes; an empty box counts as one
// without.
bool carriesCodes(const QComboBox *combo)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).isValid())
            return true;
    }
    return false;
}

bool integerField(const Field &f)
{
    switch (f.DataType()) {
    case FieldType::ftSmallint:
    case FieldType::ftInteger:
    case FieldType::ftWord:
    case FieldType::ftLargeint:
    case FieldType::ftAutoInc: return true;
    default: return false;
    }
}

// Compares numbers for an integer field, so an item whose code is the text "01" is found for the
// value 1. For other fields the texts must be equal, and "01" and "1" are different codes. Items
// without data are passed over; -1 means that no item fits.
int codeIndex(const QComboBox *combo, const Field &f)
{
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant code = combo->itemData(i);
        if (!code.isValid())
            continue;
        bool ok = false;
        const qlonglong number = code.toLongLong(&ok);
        if (integerField(f) ? ok && number == f.AsLargeInt() : code.toString() == f.AsString())
            return i;
    }
    return -1;
}

void showCombo(QComboBox *combo, const Field &f, bool null, bool byCode)
{
    const QString text = null ? QString() : f.AsString();
    int index = -1;
    // Null skips the lookup, so an item with an empty text is not selected for it.
    if (!null)
        index = byCode ? codeIndex(combo, f) : combo->findText(text, Qt::MatchExactly);
    // The index goes first, because setting it also changes the line of an editable box and would
    // overwrite a text put there before.
    combo->setCurrentIndex(index);
    if (index < 0 && combo->isEditable())
        combo->setEditText(text);
}

// Without a special value text the minimum is an ordinary date and is read as one.
bool atNullDate(const QDateTimeEdit *d)
{
    return !d->specialValueText().isEmpty() && d->dateTime() == d->minimumDateTime();
}

} // namespace

FieldControl::Kind FieldControl::KindOf(const QWidget *Control)
{
    if (!Control)
        return Kind::None;
    if (qobject_cast<const QLineEdit *>(Control))
        return Kind::LineEdit;
    // Also takes in QDateEdit, which derives from QDateTimeEdit; Read tells the two apart again.
    if (qobject_cast<const QDateTimeEdit *>(Control))
        return Kind::Date;
    if (qobject_cast<const QDoubleSpinBox *>(Control))
        return Kind::NumberEdit;
    if (qobject_cast<const QSpinBox *>(Control))
        return Kind::SpinEdit;
    if (qobject_cast<const QPlainTextEdit *>(Control) || qobject_cast<const QTextEdit *>(Control))
        return Kind::Memo;
    // Has to be tested before QComboBox, or the box would be classed by its item data like a plain
    // one.
    if (qobject_cast<const TQOV_ComboBox *>(Control))
        return Kind::QovCombo;
    if (const auto *combo = qobject_cast<const QComboBox *>(Control))
        return carriesCodes(combo) ? Kind::ComboByCode : Kind::ComboByText;
    if (qobject_cast<const QCheckBox *>(Control))
        return Kind::CheckBox;
    return Kind::None;
}

void FieldControl::Show(QWidget *Control, const Field &Source, std::optional<double> EmptyDate)
{
    // The dataset is asked first, so IsNull is not called while it is closed.
    const bool null = !Source.DataSet().Active() || Source.IsNull();
    const QString text = null ? QString() : Source.AsString();
    switch (KindOf(Control)) {
    case Kind::None: break;
    case Kind::LineEdit: static_cast<QLineEdit *>(Control)->setText(text); break;
    case Kind::NumberEdit:
        static_cast<QDoubleSpinBox *>(Control)->setValue(null ? 0.0 : Source.AsDecimal().toDouble());
        break;
    case Kind::SpinEdit: static_cast<QSpinBox *>(Control)->setValue(null ? 0 : Source.AsInteger()); break;
    case Kind::Memo:
        if (auto *plain = qobject_cast<QPlainTextEdit *>(Control))
            plain->setPlainText(text);
        else
            static_cast<QTextEdit *>(Control)->setPlainText(text);
        break;
    case Kind::Date: {
        auto *d = static_cast<QDateTimeEdit *>(Control);
        if (!null) {
            d->setDateTime(DateTimeValue::toQDateTime(Source.AsDateTime()));
        } else if (EmptyDate) {
            d->setDateTime(DateTimeValue::toQDateTime(*EmptyDate));
        } else {
            // An empty text switches the special value off in Qt, so a blank is used; atNullDate
            // relies on it to tell null from a real minimum date.
            if (d->specialValueText().isEmpty())
                d->setSpecialValueText(QStringLiteral(" "));
            d->setDateTime(d->minimumDateTime());
        }
        break;
    }
    case Kind::ComboByCode: showCombo(static_cast<QComboBox *>(Control), Source, null, true); break;
    case Kind::ComboByText:
    case Kind::QovCombo: showCombo(static_cast<QComboBox *>(Control), Source, null, false); break;
    case Kind::CheckBox: static_cast<QCheckBox *>(Control)->setChecked(!null && Source.AsBoolean()); break;
    }
}

// Null comes back just from date controls and from combo boxes that are not editable. A null field
// shown as "", 0 or unchecked reads back as that value, so a caller that must keep null has to
// notice that the control was not changed.
Variant FieldControl::Read(const QWidget *Control)
{
    switch (KindOf(Control)) {
    case Kind::None: return Variant();
    case Kind::LineEdit: return Variant(static_cast<const QLineEdit *>(Control)->text());
    case Kind::NumberEdit: return Variant(Decimal::fromDouble(static_cast<const QDoubleSpinBox *>(Control)->value()));
    case Kind::SpinEdit: return Variant(static_cast<const QSpinBox *>(Control)->value());
    case Kind::Memo:
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(Control))
            return Variant(plain->toPlainText());
        return Variant(static_cast<const QTextEdit *>(Control)->toPlainText());
    case Kind::Date: {
        const auto *d = static_cast<const QDateTimeEdit *>(Control);
        if (atNullDate(d))
            return Variant::null();
        if (qobject_cast<const QDateEdit *>(Control))
            return Variant::fromDate(DateTimeValue::fromDate(d->date()));
        return Variant::fromDate(DateTimeValue::fromQDateTime(d->dateTime()));
    }
    case Kind::ComboByCode: {
        const auto *combo = static_cast<const QComboBox *>(Control);
        if (combo->currentIndex() < 0)
            return combo->isEditable() ? Variant(combo->currentText()) : Variant::null();
        const QVariant code = combo->currentData();
        bool ok = false;
        const qlonglong number = code.toLongLong(&ok);
        // The type is tested because a text such as "007" also converts to a number: it is
        // returned as text with its zeros, while an integer code 7 becomes a 64-bit integer.
        if (code.typeId() != QMetaType::QString && ok)
            return Variant(static_cast<int64_t>(number));
        return Variant(code.toString());
    }
    case Kind::ComboByText:
    case Kind::QovCombo: {
        const auto *combo = static_cast<const QComboBox *>(Control);
        if (combo->currentIndex() < 0 && !combo->isEditable())
            return Variant::null();
        return Variant(combo->currentText());
    }
    case Kind::CheckBox: return Variant(static_cast<const QCheckBox *>(Control)->isChecked());
    }
    return Variant();
}

} // namespace quendix
