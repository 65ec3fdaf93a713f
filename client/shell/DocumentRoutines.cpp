/*
 * Connects a document form's widgets to the datasets behind them. Datasets are attached to forms
 * and grids as dynamic properties, and controls are matched to fields by object name, so a control
 * named like a field shows that field. RefreshDocumentState and SetEditPanelState derive enabling,
 * colours and grid behaviour from the dataset's state and do not change the dataset, so they have
 * to be called again after each change of state or row. The remaining routines fill, clear or lock
 * panels, tell whether a control accepts input and post a document through DJEXEC.
 */
#include "client/shell/DocumentRoutines.h"

#include "client/core/ClientClock.h"
#include "client/core/RequestFunctions.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/TFmDBHead1.h"
#include "client/widgets/FieldControl.h"
#include "foundation/ClientDataSet.h"
#include "foundation/DateTime.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>
#include <typeinfo>

namespace quendix {

namespace {

const QColor kTeal(0, 128, 128);

// Upper-casing makes lookups independent of case: "bsorder" and "BSORDER" both give
// "quendix_dataset_BSORDER". The returned pointer refers to the bytes in store, so store must
// outlive its use.
const char *dataSetProperty(const QString &name, QByteArray &store)
{
    store = "quendix_dataset_" + name.toUpper().toUtf8();
    return store.constData();
}

// A widget without the property reads as 0 and so matches neither tag 1 nor tag 2.
int tagOf(const QWidget *w)
{
    return w->property("Tag").toInt();
}

bool editing(const ClientDataSet &ds)
{
    return ds.state() == ClientDataSet::State::Edit || ds.state() == ClientDataSet::State::Insert;
}

// Both roles are set because labels draw with WindowText and edits with Text.
void setFontColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

// Widgets nested deeper are left out, so an inner panel's children are not switched one by one
// with the outer panel.
QList<QWidget *> directChildren(QWidget *panel)
{
    return panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// A mark label: red when done, blue when begun, hidden otherwise.
void showMark(QWidget *form, const char *label, ClientDataSet &header, const char *flag, const char *amount)
{
    auto *w = form->findChild<QWidget *>(QLatin1String(label));
    // Without the flag field the label stays as it is; a missing amount field counts as no amount.
    // With P1 = 0 and CRKSL = 5 the label turns blue, with P1 = 1 it is red whatever the amount.
    const Field *f = header.FindField(QString::fromLatin1(flag));
    const Field *a = header.FindField(QString::fromLatin1(amount));
    if (!w || !f)
        return;
    if (f->AsInteger() == 1) {
        setFontColor(w, Qt::red);
        w->setVisible(true);
    } else if (a && a->AsDecimal() > Decimal()) {
        setFontColor(w, Qt::blue);
        w->setVisible(true);
    } else {
        w->setVisible(false);
    }
}

// A field of a closed dataset reads as null, as one without a current row
// does; an empty date shows the server's date.
void showField(QWidget *w, const Field &field)
{
    // The server's date is asked for only when a date control needs it.
    const bool emptyDate =
        FieldControl::KindOf(w) == FieldControl::Kind::Date && (!field.DataSet().Active() || field.IsNull());
    FieldControl::Show(w, field, emptyDate ? std::optional<double>(PUB_DATE()) : std::nullopt);
}

// The cells of a panel's grid: white, and while the panel edits, the columns
// that cannot be edited light yellow.
class EditStateDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool editing = false;

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override
    {
        // The base call fills the brush from the model's background role, so the colour has to be
        // set after it to take effect.
        QStyledItemDelegate::initStyleOption(Option, Index);
        const bool readOnly = !Index.flags().testFlag(Qt::ItemIsEditable);
        Option->backgroundBrush = QBrush(editing && readOnly ? QColor(255, 255, 128) : QColor(Qt::white));
    }
};

// A form's own delegate is kept; only the view's default one is replaced.
EditStateDelegate *editStateDelegate(QAbstractItemView *view)
{
    // The delegate installed by an earlier call is found first and reused. The typeid test is
    // exact, so a subclass of QStyledItemDelegate counts as the form's own and gives null. A new
    // delegate is parented to the view, because setItemDelegate takes no ownership.
    QAbstractItemDelegate *current = view->itemDelegate();
    if (auto *own = dynamic_cast<EditStateDelegate *>(current))
        return own;
    if (current && typeid(*current) != typeid(QStyledItemDelegate))
        return nullptr;
    auto *own = new EditStateDelegate(view);
    view->setItemDelegate(own);
    return own;
}

} // namespace

void DJEXEC_DATASET(ClientDataSet &Header, ClientDataSet *Lines, int Direction)
{
    Q_UNUSED(Lines);
    DJEXEC(Header.FieldByName(u"CORPNO").AsInteger(), Header.FieldByName(u"DJLX").AsInteger(),
           Header.FieldByName(u"DJBH").AsString(), Direction);
}

// Only the raw pointer is kept, without ownership: the dataset must outlive its use through the
// form, or be replaced by registering null under the same name. The parameter type ensures that
// the pointer stored as void is exactly a ClientDataSet pointer, which the cast in FindFormDataSet
// relies on.
void RegisterFormDataSet(QObject *Form, const QString &Name, ClientDataSet *DataSet)
{
    QByteArray store;
    Form->setProperty(dataSetProperty(Name, store), QVariant::fromValue(static_cast<void *>(DataSet)));
}

// A name that was not registered gives an invalid variant and therefore null.
ClientDataSet *FindFormDataSet(const QObject *Form, const QString &Name)
{
    if (!Form)
        return nullptr;
    QByteArray store;
    return static_cast<ClientDataSet *>(Form->property(dataSetProperty(Name, store)).value<void *>());
}

void SetGridDataSet(QAbstractItemView *View, ClientDataSet *DataSet)
{
    RegisterFormDataSet(View, QStringLiteral("quendix_grid"), DataSet);
}

ClientDataSet *GridDataSet(const QAbstractItemView *View)
{
    return FindFormDataSet(View, QStringLiteral("quendix_grid"));
}

void SetEditPanelState(QWidget *Panel, ClientDataSet &DataSet)
{
    // Every state other than Edit and Insert is treated as browsing here.
    const bool edit = editing(DataSet);
    for (QWidget *w : directChildren(Panel)) {
        // While editing, tag 2 gives true == true and is enabled, tag 1 gives false == true and is
        // disabled; while browsing the results swap. Other tags keep their enabled state.
        const int tag = tagOf(w);
        if (tag == 1 || tag == 2)
            w->setEnabled((tag == 2) == edit);
        // Grids are switched whatever their tag is.
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            if (edit) {
                view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                      | QAbstractItemView::AnyKeyPressed);
                view->setSelectionBehavior(QAbstractItemView::SelectItems);
                view->setSelectionMode(QAbstractItemView::SingleSelection);
            } else {
                view->setEditTriggers(QAbstractItemView::NoEditTriggers);
                view->setSelectionBehavior(QAbstractItemView::SelectRows);
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
            view->setProperty("editing", edit);
            if (EditStateDelegate *cells = editStateDelegate(view)) {
                cells->editing = edit;
                // The view does not notice a changed flag in its delegate, so the repaint is
                // requested here.
                view->viewport()->update();
            }
        }
    }
}

void RefreshDocumentState(QWidget *Form, ClientDataSet *Header)
{
    if (!Form)
        return;
    if (!Header)
        Header = FindFormDataSet(Form, QStringLiteral("BSORDER"));
    if (!Header)
        return;
    const bool browsing = Header->state() == ClientDataSet::State::Browse;
    const bool hasRows = !Header->IsEmpty();
    const Field *state = Header->FindField(u"STATE");
    // -1 stands for no row or no STATE field, so that neither the test for 0 nor the one for 1
    // succeeds.
    const int stateValue = state && hasRows ? state->AsInteger() : -1;

    auto *audit = Form->findChild<QWidget *>(QStringLiteral("ToolButton10"));
    // ToolButton11 and DJ_LABEL are updated only when ToolButton10 and the STATE field both exist.
    // A browsed row with STATE 1 disables ToolButton10, enables ToolButton11 and turns the title
    // red.
    if (audit && state) {
        audit->setEnabled(browsing && hasRows && stateValue == 0);
        if (auto *undo = Form->findChild<QWidget *>(QStringLiteral("ToolButton11")))
            undo->setEnabled(browsing && hasRows && stateValue == 1);
        // The title's colour reads the audit button's enabled state, so this must follow the
        // setEnabled call above. STATE 1 is red even during editing; other rows are teal while
        // browsing and blue otherwise.
        if (auto *title = Form->findChild<QWidget *>(QStringLiteral("DJ_LABEL"))) {
            if (!hasRows)
                setFontColor(title, kTeal);
            else if (!audit->isEnabled() && stateValue == 1)
                setFontColor(title, Qt::red);
            else
                setFontColor(title, browsing ? kTeal : Qt::blue);
        }
    }

    const Field *type = Header->FindField(u"DJLX");
    // Without a row the type is 0, which selects no marks, and the mark labels keep their last
    // look.
    const int djlx = type && hasRows ? type->AsInteger() : 0;
    if (djlx == 169)
        showMark(Form, "P1_LABEL", *Header, "P1", "CRKSL");
    const bool settled = djlx >= 96 && djlx <= 99;
    if (settled) {
        showMark(Form, "P2_LABEL", *Header, "P2", "SFKJE");
        showMark(Form, "P3_LABEL", *Header, "P3", "SKFPJE");
    }

    // Copying during an edit would overwrite what the user has typed but not yet stored.
    if (!editing(*Header)) {
        for (int i = 0; i < Header->FieldCount(); ++i) {
            const Field &f = Header->Fields(i);
            if (auto *w = Form->findChild<QWidget *>(f.FieldName()))
                showField(w, f);
        }
    }

    if (settled) {
        const Field *p2 = Header->FindField(u"P2");
        // The button needs a document with STATE 1 whose P2 is not yet 1.
        if (auto *button = Form->findChild<QWidget *>(QStringLiteral("P2_Button")); button && p2)
            button->setEnabled(p2->AsInteger() != 1 && stateValue == 1);
    }
}

void SetPanelEnabled(QWidget *Panel, bool Enabled, const QColor &Color)
{
    for (QWidget *w : directChildren(Panel)) {
        if (qobject_cast<QLabel *>(w))
            continue;
        w->setEnabled(Enabled);
        if (qobject_cast<QDateTimeEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, Color);
            w->setPalette(p);
        }
    }
    // Qt enables a child effectively only when its parent is enabled, so the children's own
    // settings take hold with this last call. Disabling the panel also greys the labels skipped
    // above.
    Panel->setEnabled(Enabled);
}

void ShowRecordInPanel(ClientDataSet &DataSet, QWidget *Panel)
{
    if (!Panel || !DataSet.Active())
        return;
    // In other states, such as Insert, the matching controls are cleared instead of filled, except
    // those with Tag 1, which keep their present content.
    const bool shown = DataSet.state() == ClientDataSet::State::Browse || DataSet.state() == ClientDataSet::State::Edit;
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        const Field &f = DataSet.Fields(i);
        auto *w = Panel->findChild<QWidget *>(f.FieldName());
        if (!w)
            continue;
        if (!shown) {
            if (tagOf(w) != 1)
                ClearPanel(w);
            continue;
        }
        FieldControl::Show(w, f);
    }
}

void ClearPanel(QWidget *Panel)
{
    QList<QWidget *> all = Panel->findChildren<QWidget *>();
    // The panel itself is included so that a single control can be passed, as ShowRecordInPanel
    // does.
    all.prepend(Panel);
    for (QWidget *w : all) {
        // Date and spin controls contain a line edit of their own, which the list also holds. The
        // parent check leaves it alone; otherwise the date just set would be wiped again.
        if (auto *d = qobject_cast<QDateTimeEdit *>(w))
            d->setDateTime(ClientNow());
        else if (auto *e = qobject_cast<QLineEdit *>(w); e && !qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            e->clear();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            c->setCurrentIndex(-1);
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            m->clear();
        else if (auto *t = qobject_cast<QTextEdit *>(w))
            t->clear();
    }
}

bool ControlCanInput(const QWidget *Control)
{
    if (!Control)
        return false;
    if (const auto *e = qobject_cast<const QLineEdit *>(Control))
        return e->isEnabled() && !e->isReadOnly();
    if (const auto *m = qobject_cast<const QPlainTextEdit *>(Control))
        return m->isEnabled() && !m->isReadOnly();
    if (const auto *t = qobject_cast<const QTextEdit *>(Control))
        return t->isEnabled() && !t->isReadOnly();
    // SetEditPanelState sets NoEditTriggers while browsing, so a grid in such a panel accepts
    // input only during an edit.
    if (const auto *view = qobject_cast<const QTableView *>(Control)) {
        const ClientDataSet *data = GridDataSet(view);
        return view->isEnabled() && view->editTriggers() != QAbstractItemView::NoEditTriggers && data && data->Active();
    }
    return true;
}

double ComposeOrderDate(double Stored, double Picked)
{
    // Leaving the day unchanged keeps the stored time of day. With Stored 45000.25 and Picked
    // 45001.0 at noon, the result is 45001 + 0.5 = 45001.5.
    if (DateTimeValue::toDate(Stored) == DateTimeValue::toDate(Picked))
        return Stored;
    const double now = ClientNowValue();
    return DateTimeValue::fromDate(DateTimeValue::toDate(Picked)) + DateTimeValue::timePart(now);
}

void SetButtonGlyph(QAbstractButton *Button, int ImageIndex)
{
    TFmDBHead1 *module = FmDBHead1();
    // A missing button or module, or an index outside the list, leaves everything unchanged.
    if (!Button || !module || ImageIndex < 0 || ImageIndex >= module->ImageList1().size())
        return;
    // QIcon draws the disabled look itself.
    Button->setIcon(module->ImageList1().at(ImageIndex));
    if (auto *tool = qobject_cast<QToolButton *>(Button))
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

} // namespace quendix
