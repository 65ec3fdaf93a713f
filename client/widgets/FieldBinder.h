#pragma once

#include "foundation/ClientDataSet.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QWidget;

namespace quendix {

// Binds edit controls to fields of a client dataset: the controls show the
// current record, and a change in a control puts the dataset into edit
// state and writes the field, so the dataset's rules and change log apply.
// FieldControl decides how each kind of control shows and reads a field.
class FieldBinder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldBinder)

public:
    explicit FieldBinder(ClientDataSet &dataSet, QObject *parent = nullptr);
    ~FieldBinder() override;

    void bind(QLineEdit *edit, const QString &field);
    // The combo's current code (item data) or, without codes, its current
    // text is the field's value.
    void bind(QComboBox *combo, const QString &field);
    // The box writes Checked or Unchecked, and is ticked while the field
    // holds Checked: an integer flag keeps its own codes (1/0), never the
    // boolean's -1.
    void bind(QCheckBox *check, const QString &field, const Variant &Checked = Variant(true),
              const Variant &Unchecked = Variant(false));
    // The control's minimum date stands for an empty date.
    void bind(QDateEdit *edit, const QString &field);
    void bind(QSpinBox *spin, const QString &field);
    void bind(QDoubleSpinBox *spin, const QString &field);
    void bind(QPlainTextEdit *memo, const QString &field);

    // Shows the current record in every bound control.
    void refresh();

    // What was typed into bound boxes over a dataset and not yet left (a
    // save clicked on a tool button takes no focus), taken before a grid
    // cell is committed, which shows the row again in the boxes, and written
    // after it, as leaving the boxes would.
    class TypedInput
    {
    public:
        void Write();

    private:
        friend class FieldBinder;
        struct Text {
            QPointer<FieldBinder> binder;
            int field;
            QString text;
        };
        std::vector<Text> m_texts;
    };
    static TypedInput TakeTypedInput(ClientDataSet &DataSet);

Q_SIGNALS:
    // A write the dataset refused; the control shows the field again.
    void editFailed(const QString &message);

private:
    struct Binding {
        QPointer<QWidget> widget;
        int field;
        Variant checked; // check boxes only
    };
    void add(QWidget *widget, const QString &field);
    void write(int field, const Variant &value);
    void show(const Binding &b);

    ClientDataSet &m_dataSet;
    std::vector<Binding> m_bindings;
    int m_observer = 0;
    bool m_showing = false;
};

} // namespace quendix
