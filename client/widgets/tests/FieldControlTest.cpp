/*
 * Puts a field into each kind of control with FieldControl::Show, compares what a user would see,
 * and takes the value back with FieldControl::Read. Small factories build the controls with fixed
 * contents, and a table pairs each with a field type, a stored value, the expected text and the
 * expected reading. The last two are separate because an empty field or a value the control cannot
 * hold may read back as something else than was stored.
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

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quendix;

namespace {

// What a user sees in the control.
QString shown(const QWidget *w)
{
    if (const auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    // QSpinBox, QDoubleSpinBox, QDateEdit and QDateTimeEdit all derive from this class, so one
    // branch covers numbers and dates.
    if (const auto *s = qobject_cast<const QAbstractSpinBox *>(w))
        return s->text();
    if (const auto *m = qobject_cast<const QPlainTextEdit *>(w))
        return m->toPlainText();
    // Asked before QComboBox, so that the display text is compared here and not currentText().
    if (const auto *q = qobject_cast<const TQOV_ComboBox *>(w))
        return q->DisplayText(q->currentIndex());
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    if (const auto *b = qobject_cast<const QCheckBox *>(w))
        return b->isChecked() ? QStringLiteral("checked") : QString();
    // No case expects "?", so a control without a branch above fails its comparison.
    return QStringLiteral("?");
}

QComboBox *codes()
{
    auto *c = new QComboBox;
    // The second argument is the item's code, which differs from its position: code 1 is at index
    // 0.
    c->addItem(QStringLiteral("男"), 1);
    c->addItem(QStringLiteral("女"), 2);
    return c;
}

QComboBox *texts(bool editable)
{
    auto *c = new QComboBox;
    c->addItems({QStringLiteral("件"), QStringLiteral("条")});
    // This decides what happens to a text outside the list: 米 can stand in an editable combo,
    // while a fixed one shows nothing and reads null.
    c->setEditable(editable);
    return c;
}

QWidget *number()
{
    auto *n = new QDoubleSpinBox;
    // The C locale fixes the decimal point, so "12.50" is expected whatever the machine's settings
    // are.
    n->setLocale(QLocale::c());
    n->setRange(-1000, 1000);
    n->setDecimals(2);
    return n;
}

QWidget *day()
{
    auto *d = new QDateEdit;
    // A fixed format keeps the expected text independent of the system locale.
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

// Gives the date as the double that Variant::fromDate takes; without a time it is midnight.
double at(int y, int m, int d, int h = 0, int min = 0)
{
    return DateTimeValue::fromQDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

TEST(FieldControl, EachKindOfControlShowsAFieldAndReadsItBack)
{
    using Kind = FieldControl::Kind;
    struct Case {
        const char *name;
        // A function and not a finished control, so each case gets a new one. It also lets lambdas
        // returning different widget pointers share one type.
        std::function<QWidget *()> make;
        Kind kind;
        FieldType type;
        Variant value; // null: the field is empty
        QString shown;
        // What Read must return after Show with no edit in between; this need not equal value.
        Variant read;
    };
    const Variant null = Variant::null();
    // Scaled decimals count ten-thousandths: 125'000 is 12.5 and shows as "12.50". Empty fields
    // differ by control: a number edit shows "0.00" and reads zero, a check box reads false, a
    // date shows a single space and reads null. Code 9 has no item, so its combo shows nothing and
    // reads null.
    const Case cases[] = {
        {"line edit", [] { return new QLineEdit; }, Kind::LineEdit, FieldType::ftString,
         Variant(QStringLiteral("衬衫")), QStringLiteral("衬衫"), Variant(QStringLiteral("衬衫"))},
        {"line edit, empty number", [] { return new QLineEdit; }, Kind::LineEdit, FieldType::ftInteger, null, QString(),
         Variant(QString())},
        {"number edit", number, Kind::NumberEdit, FieldType::ftCurrency, Variant(Decimal::fromScaled(125'000)),
         QStringLiteral("12.50"), Variant(Decimal::fromScaled(125'000))},
        {"number edit, empty", number, Kind::NumberEdit, FieldType::ftCurrency, null, QStringLiteral("0.00"),
         Variant(Decimal())},
        {"spin edit", [] { return new QSpinBox; }, Kind::SpinEdit, FieldType::ftInteger, Variant(7),
         QStringLiteral("7"), Variant(7)},
        {"memo", [] { return new QPlainTextEdit; }, Kind::Memo, FieldType::ftMemo, Variant(QStringLiteral("a\nb")),
         QStringLiteral("a\nb"), Variant(QStringLiteral("a\nb"))},
        {"date", day, Kind::Date, FieldType::ftDate, Variant::fromDate(at(2024, 5, 1)), QStringLiteral("2024-05-01"),
         Variant::fromDate(at(2024, 5, 1))},
        {"date, empty: blank, reads back empty", day, Kind::Date, FieldType::ftDate, null, QStringLiteral(" "), null},
        {"date and time",
         [] {
             auto *d = new QDateTimeEdit;
             d->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
             return d;
         },
         Kind::Date, FieldType::ftDateTime, Variant::fromDate(at(2024, 5, 1, 8, 30)),
         QStringLiteral("2024-05-01 08:30"), Variant::fromDate(at(2024, 5, 1, 8, 30))},
        {"combo by code", codes, Kind::ComboByCode, FieldType::ftInteger, Variant(2), QStringLiteral("女"),
         Variant(int64_t(2))},
        {"combo by code, unknown code", codes, Kind::ComboByCode, FieldType::ftInteger, Variant(9), QString(), null},
        {"combo by text", [] { return texts(false); }, Kind::ComboByText, FieldType::ftString,
         Variant(QStringLiteral("条")), QStringLiteral("条"), Variant(QStringLiteral("条"))},
        {"combo by text, no such item", [] { return texts(false); }, Kind::ComboByText, FieldType::ftString,
         Variant(QStringLiteral("米")), QString(), null},
        {"editable combo, no such item: typed", [] { return texts(true); }, Kind::ComboByText, FieldType::ftString,
         Variant(QStringLiteral("米")), QStringLiteral("米"), Variant(QStringLiteral("米"))},
        {"program's combo: shows the display, reads the key",
         [] {
             auto *q = new TQOV_ComboBox;
             // The items are the keys and DISPLIST maps each key to its display, so the stored "1"
             // is seen as 是 and still read as "1".
             q->addItems({QStringLiteral("0"), QStringLiteral("1")});
             q->SetDISPLIST({QStringLiteral("0=否"), QStringLiteral("1=是")});
             return q;
         },
         Kind::QovCombo, FieldType::ftString, Variant(QStringLiteral("1")), QStringLiteral("是"),
         Variant(QStringLiteral("1"))},
        {"check box", [] { return new QCheckBox; }, Kind::CheckBox, FieldType::ftBoolean, Variant(true),
         QStringLiteral("checked"), Variant(true)},
        {"check box, empty", [] { return new QCheckBox; }, Kind::CheckBox, FieldType::ftBoolean, null, QString(),
         Variant(false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet ds;
        // Only string fields are given a length; the other types pass 0.
        ds.AddFieldDef({.name = QStringLiteral("F"), .type = c.type, .size = c.type == FieldType::ftString ? 20 : 0});
        ds.CreateDataSet();
        ds.Append();
        // Skipping the assignment leaves the appended field null, which is what the "empty" cases
        // test.
        if (!c.value.isNull())
            ds.Fields(0).SetAsVariant(c.value);
        ds.Post();

        // The factories return controls without a parent, so this pointer frees each one at the
        // end of its pass, before the dataset declared above it.
        const std::unique_ptr<QWidget> control(c.make());
        EXPECT_EQ(FieldControl::KindOf(control.get()), c.kind);
        FieldControl::Show(control.get(), ds.Fields(0));
        EXPECT_EQ(shown(control.get()), c.shown);
        const Variant read = FieldControl::Read(control.get());
        // EXPECT_TRUE alone would report just "false"; the message adds the text and type that
        // were read.
        EXPECT_TRUE(read == c.read) << qPrintable(read.toString()) << " / " << read.type();
    }
}

TEST(FieldControl, AnEmptyDateCanShowAGivenDay)
{
    ClientDataSet ds;
    ds.AddFieldDef({.name = QStringLiteral("D"), .type = FieldType::ftDateTime});
    ds.CreateDataSet();
    ds.Append();
    ds.Post();
    QDateEdit edit;
    // The field was never set, so the third argument supplies the day. Read then returns that day
    // as a value, unlike the blank date in the table above, which reads null.
    FieldControl::Show(&edit, ds.Fields(0), at(2026, 12, 16));
    EXPECT_EQ(edit.date(), QDate(2026, 12, 16));
    EXPECT_TRUE(FieldControl::Read(&edit) == Variant::fromDate(at(2026, 12, 16)));
}

} // namespace
