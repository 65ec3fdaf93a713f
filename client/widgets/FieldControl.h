#pragma once

#include "foundation/Variant.h"

#include <optional>

class QWidget;

namespace quendix {

class Field;

// How a field is shown in an edit control and read back from it, one rule
// per kind of control, for the binder and for the windows that copy a row
// into same-named controls.
//
// A field of a closed dataset, or one without a row, shows as null. Null
// shows as "" in texts, 0 in number and spin boxes, unchecked, no item in a
// combo box, and in a date control as its minimum date-time, which reads
// back as null (the control gets a blank special value text if it has none).
// A combo box whose items carry data (codes) selects by code, else by the
// item's text; a value without an item leaves no item selected, or shows the
// value as typed text when the box is editable.
class FieldControl final
{
public:
    enum class Kind {
        None,
        LineEdit,
        NumberEdit, // QDoubleSpinBox: the value, four places
        SpinEdit, // QSpinBox: an integer
        Memo, // QPlainTextEdit or QTextEdit: plain text
        Date, // QDateTimeEdit; a QDateEdit keeps the date only
        ComboByCode,
        ComboByText,
        QovCombo, // TQOV_ComboBox: its items are the codes, DISPLIST shows them
        CheckBox,
    };

    static Kind KindOf(const QWidget *Control);

    // EmptyDate: the date-time (days since 1899-12-30) a date control shows
    // for a null field in place of its null value.
    static void Show(QWidget *Control, const Field &Source, std::optional<double> EmptyDate = std::nullopt);

    // The value Control holds: a text for text controls and combo boxes by
    // text (the field converts it as it is written), a code for a combo box by
    // code, null for a date control at its null value or a combo box without
    // an item. Empty for a control of no known kind.
    static Variant Read(const QWidget *Control);
};

} // namespace quendix
