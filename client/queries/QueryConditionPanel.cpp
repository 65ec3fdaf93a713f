/*
 * Shows the query conditions as a row of small framed panels that wraps to the width, and keeps
 * their editors and the condition values in step. build() makes one panel per condition and
 * connects both ways: an edit writes to its QueryConditionValue, and the value's Changed signal
 * writes back, with m_syncing stopping the echo. LayoutPanels() places the panels on each resize.
 * Buttons, double clicks and Enter lead to RunAction() or MnemonicSearch(), which put the result
 * into the value and not into the editor. Editors find their value by object name, so the names
 * given in build() must stay.
 */
#include "client/queries/QueryConditionPanel.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/queries/QuerySqlFunctions.h"
#include "client/queries/TSelDateRangeFrm.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ShortCutCodes.h"
#include "client/widgets/TFRM_SELECTCZRIGHT.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TPickNoForm.h"
#include "client/widgets/TQOV_DBEditEh.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/Exception.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace quendix {

namespace {

constexpr int PanelHeight = 22;
// Set on an edit in build() and read in eventFilter(): the action a double click runs, and the one
// Enter searches with.
const char *const ActionProperty = "queryAction";
const char *const SearchProperty = "querySearch";

// A date box at least as wide as the widest date it can show, so that no
// date is cut however narrow the stored width; the size hint measures the
// range's widest dates with the frame and the drop-down button.
QDateEdit *dateEdit(QWidget *Parent, const QString &Name, const QueryConditionRow &Row)
{
    auto *e = new QDateEdit(Parent);
    e->setObjectName(Name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    e->setToolTip(Row.Hint);
    // The display format has to be set by now, because the size hint is measured with it.
    e->setFixedWidth(std::max(Row.Width > 0 ? Row.Width : 120, e->sizeHint().width()));
    return e;
}
// A picker's list: "number=name" lines of GETVALUE_LIST's "number;name".
QStringList pairs(const QStringList &Lines, bool NumberAfterName)
{
    QStringList out;
    for (const QString &l : Lines) {
        const QString number = l.section(u';', 0, 0);
        const QString name = l.section(u';', 1);
        // "12;Li" becomes "12=Li", or "12=Li(12)" with NumberAfterName, which tells people of the
        // same name apart in the list.
        out.append(number + u'=' + name + (NumberAfterName ? u'(' + number + u')' : QString()));
    }
    return out;
}

// The filter of a company value: one number, a "," list or "-1" (all).
QString companyFilter(const QString &Company, int Tree)
{
    // The tail starts with a space, so it can follow WHERE or AND directly. For Tree 1 the value
    // "-1" gives " WHERE STORENO<>-1 AND TREENO=1" with no company test, "3,5" goes into an IN
    // list and "3" into an equality. Store -1 is left out in all three cases.
    const QString tail = QStringLiteral(" STORENO<>-1 AND TREENO=%1").arg(Tree);
    const QString c = Company.trimmed();
    if (c == QStringLiteral("-1"))
        return QStringLiteral(" WHERE") + tail;
    if (c.contains(u','))
        return QStringLiteral(" WHERE CORPNO IN (") + QuerySqlFunctions::NumberListLiteral(c) + QStringLiteral(") AND")
            + tail;
    return QStringLiteral(" WHERE CORPNO = ") + QuerySqlFunctions::NumberLiteral(c) + QStringLiteral(" AND") + tail;
}

} // namespace

QueryConditionPanel::QueryConditionPanel(QueryConditions &Conditions, QWidget *Parent)
    : QWidget(Parent)
    , m_conditions(Conditions)
{
    setObjectName(QStringLiteral("PanWhere"));
    // Holds only until LayoutPanels() sets the height the rows of panels need.
    setFixedHeight(40);
    build();
}

QueryConditionPanel::~QueryConditionPanel() = default;

void QueryConditionPanel::build()
{
    // The object names made here are looked up later: valueOf() finds the value by the edit's
    // name, and pickDateRange() appends _VALUE1 and _VALUE2 to the panel's name. The panels start
    // hidden and are shown once LayoutPanels() has placed them.
    for (QueryConditions::Condition &c : m_conditions.Items()) {
        const QueryConditionRow &row = c.Row;
        auto *panel = new QFrame(this);
        panel->setObjectName(row.Name);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setProperty("Tag", row.Type);
        panel->setFixedHeight(PanelHeight + 4);
        panel->hide();
        auto *caption = new QLabel(row.Caption, panel);
        caption->setObjectName(row.Name + QStringLiteral("_CAPTION"));
        caption->setAlignment(Qt::AlignCenter);
        caption->setFixedWidth(caption->fontMetrics().horizontalAdvance(row.Caption) + 6);
        std::vector<QWidget *> controls;
        // Type 0 is a text edit with optional buttons, 1 a date range, 2 a single date and 3 a
        // list. Another type leaves a panel with its caption alone. Values.at() throws when a
        // condition holds fewer values than its type needs, two for a range.
        switch (row.Type) {
        case 1: {
            QueryConditionValue *from = c.Values.at(0).get();
            QueryConditionValue *to = c.Values.at(1).get();
            QDateEdit *e1 = dateEdit(panel, from->objectName(), row);
            auto *button = new QPushButton(QStringLiteral("到"), panel);
            button->setObjectName(row.Name + QStringLiteral("_TO"));
            button->setFixedSize(PanelHeight, PanelHeight);
            QDateEdit *e2 = dateEdit(panel, to->objectName(), row);
            for (const auto &pair : {std::pair{e1, from}, std::pair{e2, to}}) {
                QDateEdit *edit = pair.first;
                auto *value = pair.second;
                edit->installEventFilter(this);
                // Set before the connections are made, so the starting date is not written back to
                // the value.
                edit->setDate(value->DateTime().date());
                // The editor shows only the date, so the value's time of day is carried over: a
                // range end of 1 May 23:59:59 moved to 3 May stays at 23:59:59 and still covers
                // that whole day.
                connect(edit, &QDateEdit::dateChanged, value, [this, value](QDate d) {
                    if (!m_syncing)
                        value->SetDateTime(QDateTime(d, value->DateTime().time()));
                });
                // The edit is the context object, so the connection ends with it, even if the
                // value lives longer.
                connect(value, &QueryConditionValue::Changed, edit, [this, edit, value] {
                    // setDate() emits dateChanged, which would write the date straight back into
                    // the value that is just reporting its change. The flag makes the handler
                    // above skip that round.
                    m_syncing = true;
                    edit->setDate(value->DateTime().date());
                    m_syncing = false;
                });
            }
            connect(button, &QPushButton::clicked, this, [this, panel] { pickDateRange(panel); });
            controls = {e1, button, e2};
            break;
        }
        case 2: {
            QueryConditionValue *value = c.Values.at(0).get();
            QDateEdit *e = dateEdit(panel, value->objectName(), row);
            e->installEventFilter(this);
            e->setDate(value->DateTime().date());
            // The same binding as for a range, with one editor: the time of day stays with the
            // value.
            connect(e, &QDateEdit::dateChanged, value, [this, value](QDate d) {
                if (!m_syncing)
                    value->SetDateTime(QDateTime(d, value->DateTime().time()));
            });
            connect(value, &QueryConditionValue::Changed, e, [this, e, value] {
                m_syncing = true;
                e->setDate(value->DateTime().date());
                m_syncing = false;
            });
            controls = {e};
            break;
        }
        case 3: {
            QueryConditionValue *value = c.Values.at(0).get();
            auto *combo = new QComboBox(panel);
            combo->setObjectName(value->objectName());
            combo->setEditable(!row.ReadOnly);
            combo->setToolTip(row.Hint);
            combo->setFixedWidth(row.Width > 0 ? row.Width : 120);
            // Rebuilds the list from the value. A DispList line "1=Open" makes item "1" appear as
            // "Open", while the item itself stays in the entry's data. clear() and addItem() move
            // the current index, which m_syncing keeps from reaching the value as a choice.
            const auto fill = [this, combo, value] {
                m_syncing = true;
                combo->clear();
                for (const QString &item : value->Items()) {
                    QString shown = item;
                    for (const QString &line : value->DispList) {
                        if (line.section(u'=', 0, 0) == item)
                            shown = line.section(u'=', 1);
                    }
                    combo->addItem(shown, item);
                }
                combo->setCurrentIndex(value->ItemIndex());
                // A text that matches no item has no index to select, so an editable box shows it
                // as typed text.
                if (value->ItemIndex() < 0 && combo->isEditable())
                    combo->setEditText(value->Text());
                m_syncing = false;
            };
            fill();
            connect(value, &QueryConditionValue::Changed, combo, fill);
            connect(combo, &QComboBox::currentIndexChanged, value, [this, value](int i) {
                if (!m_syncing)
                    value->SetItemIndex(i);
            });
            if (combo->isEditable()) {
                connect(combo, &QComboBox::editTextChanged, value, [this, combo, value](const QString &t) {
                    // Picking an entry changes the edit text too. The index then carries the
                    // choice, and the shown text must not replace the item behind it.
                    if (!m_syncing && combo->currentIndex() < 0)
                        value->SetText(t);
                });
            }
            controls = {combo};
            break;
        }
        case 0: {
            QueryConditionValue *value = c.Values.at(0).get();
            auto *edit = new TQOV_DBEditEh(panel);
            edit->setObjectName(value->objectName());
            // The edit carries a second text beside the visible one; the pickers keep the numbers
            // there while the names are shown.
            edit->SetBakText(value->BakText());
            connect(edit, &TQOV_DBEditEh::BakTextChanged, value, [edit, value] { value->SetBakText(edit->BakText()); });
            edit->setReadOnly(row.ReadOnly);
            edit->setToolTip(row.Hint);
            edit->setFixedWidth(row.Width > 0 ? row.Width : 120);
            edit->setText(value->Text());
            edit->setEnabled(value->Enabled());
            connect(edit, &QLineEdit::textEdited, value, [this, value](const QString &t) {
                if (!m_syncing)
                    value->SetText(t);
            });
            connect(value, &QueryConditionValue::Changed, edit, [this, edit, value] {
                m_syncing = true;
                // While the user types, the value reports the same text back. Setting it again
                // would move the cursor to the end and drop the undo history, so only a different
                // text is set.
                if (edit->text() != value->Text())
                    edit->setText(value->Text());
                edit->SetBakText(value->BakText());
                edit->setEnabled(value->Enabled());
                m_syncing = false;
            });
            controls = {edit};
            int i = 0;
            // The edit's own buttons, so that scripts reach them as
            // EditButtons[i]; Enter is their shortcut.
            for (const QueryConditions::Button &b : c.Buttons) {
                TEditButtonEh *button = edit->AddButton();
                button->setObjectName(value->objectName() + QStringLiteral("_BUTTON%1").arg(i++));
                button->SetStyle(b.Ellipsis ? TEditButtonEh::ebsEllipsisEh : TEditButtonEh::ebsDropDownEh);
                button->SetShortCut(KeySequenceToShortCut(QKeySequence(Qt::Key_Return)));
                // A fixed condition cannot be changed through the pickers, so its buttons are off.
                button->Action()->setEnabled(!c.Fixed);
                if (!b.Action.isEmpty()) {
                    const QString action = b.Action;
                    button->Default = [this, action, edit] {
                        // RunAction() throws to refuse an action; the message is shown here, so
                        // that no exception leaves the button's handler.
                        try {
                            RunAction(action, edit);
                        } catch (const Exception &e) {
                            ShowError(e.message());
                        }
                    };
                    // The last recognised button is also the double-click's.
                    edit->setProperty(ActionProperty, action);
                    if (action == QStringLiteral("SelectKeSh") || action == QStringLiteral("SelectCust"))
                        edit->setProperty(SearchProperty, action);
                }
            }
            edit->installEventFilter(this);
            break;
        }
        default: break;
        }
        // Kept on the panel because LayoutPanels() needs the width each time it runs.
        panel->setProperty("captionWidth", caption->width());
        m_panels.push_back(panel);
    }
}

std::vector<QWidget *> QueryConditionPanel::Controls() const
{
    std::vector<QWidget *> out;
    for (QWidget *p : m_panels) {
        out.push_back(p);
        // Only the direct children, in the order they were made: the caption first, then the
        // editors. What lies inside an editor is not listed.
        for (QWidget *w : p->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            out.push_back(w);
    }
    return out;
}

void QueryConditionPanel::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // Setting the height in there can cause another resize. The wrapping depends on the width
    // alone, so the second pass arrives at the same height and the chain ends.
    LayoutPanels();
}

void QueryConditionPanel::LayoutPanels()
{
    int x = 2;
    int y = 2;
    int height = 0;
    bool first = true;
    for (QWidget *panel : m_panels) {
        panel->hide();
        const int captionWidth = panel->property("captionWidth").toInt();
        // Room for the frame and the caption, which stands left of the editors.
        int left = static_cast<QFrame *>(panel)->frameWidth() + captionWidth + 2;
        // The caption inside the panel's frame, as high as its room.
        const QRect room = static_cast<QFrame *>(panel)->contentsRect();
        // Children come in the order build() created them, and that order places them from left to
        // right, so a date range reads start, button, end.
        for (QWidget *w : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLabel *>(w)) {
                w->setGeometry(room.left(), room.top(), captionWidth, room.height());
                continue;
            }
            w->move(left, (panel->height() - w->height()) / 2);
            left += w->width() + 1;
        }
        const int width = left + 3;
        panel->setFixedWidth(width);
        // A panel that does not fit starts a new row, except the first, which stays on the top row
        // however narrow the window. With a width of 300 and panels of 140, the first two start at
        // 2 and 143; the third would need 284 + 141 = 425, so it goes to x 2 and y 2 + 26 + 1 =
        // 29.
        if (first || this->width() < x + width + 1) {
            if (!first)
                y += panel->height() + 1;
            x = 2;
        }
        first = false;
        panel->move(x, y);
        panel->show();
        x += width + 1;
        height = panel->height();
    }
    // In that example the height becomes 26 + 29 + 2 = 57. With no conditions a strip of 4
    // remains.
    setFixedHeight(m_panels.empty() ? 4 : height + y + 2);
}

bool QueryConditionPanel::windowCommandKey(const QKeyEvent &Key, const QWidget *Edit)
{
    // The commands are actions of the form, which may stand in a frame of
    // the main window.
    const QKeySequence keys(Key.keyCombination());
    // Starts at the parent, so the edit's own actions do not count, and ends after the window
    // itself. Disabled actions are passed over, which leaves their keys to the editor.
    for (const QWidget *w = Edit->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        for (const QAction *action : w->actions())
            if (action->isEnabled() && action->shortcut() == keys)
                return true;
    return false;
}

bool QueryConditionPanel::eventFilter(QObject *Watched, QEvent *Event)
{
    // The window's command keys come before an editor's own: Ctrl+X is the
    // window's 退出, not the edit's cut.
    if (Event->type() == QEvent::ShortcutOverride && Watched->isWidgetType()
        && windowCommandKey(*static_cast<QKeyEvent *>(Event), static_cast<QWidget *>(Watched))) {
        // Before it tries shortcuts, Qt asks the focused widget whether it wants the key for
        // itself. Returning true keeps the editor from answering, and the ignored event lets the
        // window's shortcut fire.
        Event->ignore();
        return true;
    }
    auto *edit = qobject_cast<QLineEdit *>(Watched);
    // Date boxes and other editors need only the command key check above; the rest is for text
    // edits.
    if (!edit)
        return QWidget::eventFilter(Watched, Event);
    try {
        if (Event->type() == QEvent::MouseButtonDblClick && edit->property(ActionProperty).isValid()) {
            RunAction(edit->property(ActionProperty).toString(), edit);
            return true;
        }
        const bool enter = (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride)
            && (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Enter);
        // Enter runs the mnemonic search where there is one, else the first
        // button (its shortcut, also where no shortcut reaches the edit).
        if (enter && Event->type() == QEvent::ShortcutOverride) {
            // Accepting turns the key into an ordinary key press instead of the button's shortcut,
            // and that key press then runs the search in the branch below. Without a search the
            // event goes on, so the button's Enter shortcut can act.
            if (edit->property(SearchProperty).isValid()) {
                Event->accept();
                return true;
            }
        } else if (enter) {
            if (edit->property(SearchProperty).isValid()) {
                MnemonicSearch(edit->property(SearchProperty).toString(), edit);
                return true;
            }
            auto *own = qobject_cast<TQOV_DBEditEh *>(edit);
            // Only an enabled first button is clicked, so Enter does not get round a fixed
            // condition.
            if (own && own->ButtonCount() > 0 && own->Button(0)->Action()->isEnabled()) {
                own->Button(0)->Click();
                return true;
            }
        }
    } catch (const Exception &e) {
        // An exception must not pass through Qt's event dispatch. The event counts as handled, so
        // the edit does not process it as well.
        ShowError(e.message());
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

QueryConditionValue &QueryConditionPanel::valueOf(QLineEdit *Edit) const
{
    // Works only for edits from build(), whose object name is that of their value.
    QueryConditionValue *v = m_conditions.Value(Edit->objectName());
    if (!v)
        throw Exception(QStringLiteral("对不起，没有条件") + Edit->objectName());
    return *v;
}

QString QueryConditionPanel::companyOf(const QString &Condition) const
{
    // The result may be one number, a list separated by commas or "-1" for all companies, so
    // callers have to deal with these three forms. A report without this condition falls back to
    // the session's company.
    if (QueryConditionValue *v = m_conditions.Value(Condition + QStringLiteral("_Value")))
        return v->BakText();
    return QString::number(Session().PUB_CORPNO);
}

void QueryConditionPanel::pickDateRange(QWidget *Panel)
{
    QueryConditionValue *from = m_conditions.Value(Panel->objectName() + QStringLiteral("_VALUE1"));
    QueryConditionValue *to = m_conditions.Value(Panel->objectName() + QStringLiteral("_VALUE2"));
    if (!from || !to)
        return;
    QDateTime start;
    QDateTime end;
    // Both ends are written only after the dialog is confirmed; their Changed signals then bring
    // the two date boxes up to date.
    if (SelectDateRange(start, end, from->DateTime(), to->DateTime())) {
        from->SetDateTime(start);
        to->SetDateTime(end);
    }
}

void QueryConditionPanel::pickList(QLineEdit *Edit, const QString &Caption, const QString &Table, const QString &Fields,
                                   const QString &Filter, const QString &Extra, bool EmptyForAll)
{
    QueryConditionValue &value = valueOf(Edit);
    QStringList lines;
    GETVALUE_LIST(Table, Fields, Filter, lines);
    QStringList all = pairs(lines, Table.compare(QStringLiteral("USERS"), Qt::CaseInsensitive) == 0);
    // Added before the lines are counted, so that choosing all includes the extra line.
    if (!Extra.isEmpty())
        all.append(Extra);
    const int total = int(all.size());
    QStringList selected;
    const QString bak = value.BakText().trimmed();
    // "All" is stored in one of two ways. Normally it is "-1"; with EmptyForAll it is an empty
    // string, because there -1 is the number of a real entry, the default location. When all is
    // stored, each line is preselected; otherwise the stored numbers are, so "3,7" ticks 3 and 7.
    if (EmptyForAll ? !bak.isEmpty() : bak != QStringLiteral("-1"))
        selected = bak.split(u',', Qt::SkipEmptyParts);
    else
        for (const QString &line : all)
            selected.append(line.section(u'=', 0, 0));
    QStringList chosen = all;
    // Goes in as the full list and comes back as the chosen lines; a cancelled dialog leaves the
    // value as it was.
    if (!GET_SELECT_LIST(Caption, chosen, selected, true))
        return;
    // Choosing nothing means the same as choosing everything: with 5 lines, both 0 and 5 chosen
    // are stored as all, and no number list is kept.
    if (chosen.isEmpty() || chosen.size() == total) {
        value.SetBakText(EmptyForAll ? QString() : QStringLiteral("-1"));
        value.SetText(QStringLiteral("所有"));
        return;
    }
    QStringList numbers;
    QStringList names;
    for (const QString &line : chosen) {
        // The lines "3=A" and "7=B" are stored as the numbers "3,7" and shown as "A,B", in the
        // same order.
        numbers.append(line.section(u'=', 0, 0));
        names.append(line.section(u'=', 1));
    }
    value.SetBakText(numbers.join(u','));
    value.SetText(names.join(u','));
}

void QueryConditionPanel::RunAction(const QString &Action, QLineEdit *Edit)
{
    QueryConditionValue &value = valueOf(Edit);
    // The dialogs work on these copies. put() writes them back only when a dialog was confirmed,
    // so cancelling changes nothing. An unknown action falls through all branches without effect.
    QString text = value.Text();
    QString bak = value.BakText();
    const auto put = [&](bool Ok) {
        if (Ok) {
            value.SetBakText(bak);
            value.SetText(text);
        }
    };
    if (Action == QStringLiteral("SelectCorp")) {
        for (const QueryConditions::Condition &c : m_conditions.Items()) {
            // Refuses the choice when the edited value belongs to a fixed condition, also where
            // the call does not come from a button.
            if (c.Fixed && !c.Values.empty() && c.Values.front().get() == &value)
                throw Exception(QStringLiteral("对不起，您没有查询非本公司数据的权限"));
        }
        put(SELECT_Corp(QStringLiteral("请选择要查询的公司"), true, text, bak));
    } else if (Action == QStringLiteral("SelectKeSh") || Action == QStringLiteral("SelectCust")) {
        int number = 0;
        // Only a result of 1 counts as a choice. The number picked becomes the visible text, and
        // BakText is not set here.
        if (Show_CustSELECT(number, Action == QStringLiteral("SelectKeSh") ? 0 : 2, companyOf(QStringLiteral("CORPNO")))
            == 1)
            value.SetText(QString::number(number));
    } else if (Action == QStringLiteral("SelectStore")) {
        QueryConditions::Condition *owner = nullptr;
        // Finds the condition this edit belongs to, since its CorpNo names the company condition
        // that limits the stores. A report can thus have several store conditions, each tied to
        // its own company.
        for (QueryConditions::Condition &c : m_conditions.Items()) {
            if (!c.Values.empty() && c.Values.front().get() == &value)
                owner = &c;
        }
        const QString corp = owner ? owner->CorpNo : QStringLiteral("CORPNO");
        // Checked here because companyOf() would otherwise fall back to the session's company
        // without a word.
        if (!m_conditions.Value(corp + QStringLiteral("_Value")))
            throw Exception(QStringLiteral("这个报表没有公司条件。不能选择库房"));
        pickList(Edit, QStringLiteral("选择库房"), QStringLiteral("ALLSTORE"), QStringLiteral("STORENO;DESCRIPTION"),
                 companyFilter(companyOf(corp), 1), QString(), false);
    } else if (Action == QStringLiteral("SelectP_S")) {
        pickList(Edit, QStringLiteral("选择人员"), QStringLiteral("USERS"), QStringLiteral("USERID;NBR"), QString(),
                 QString(), false);
    } else if (Action == QStringLiteral("SelectSP")) {
        // "所有" is a display text and not a product code, so the dialog starts with an empty
        // selection instead.
        QString codes = text.trimmed() == QStringLiteral("所有") ? QString() : text.trimmed();
        if (GetCargoID(Session().PUB_CORPNO, -1, true, codes, QStringLiteral("JHDJ1;XSDJ1;LSDJ1")))
            value.SetText(codes);
    } else if (Action == QStringLiteral("SelectCatNo")) {
        put(SELECT_SPFL(QStringLiteral("请选择要查询的商品分类"), true, text, bak));
    } else if (Action == QStringLiteral("SelectHw")) {
        if (!m_conditions.Value(QStringLiteral("CORPNO_Value")))
            throw Exception(QStringLiteral("对不起，这个报表没有公司条件。不能选择货位"));
        // Locations come from the same table as stores, under tree 2. companyFilter() leaves out
        // number -1, so the default location is added by hand, and all is therefore stored as an
        // empty string.
        pickList(Edit, QStringLiteral("选择货位"), QStringLiteral("ALLSTORE"), QStringLiteral("STORENO;DESCRIPTION"),
                 companyFilter(companyOf(QStringLiteral("CORPNO")), 2), QStringLiteral("-1=默认货位"), true);
    } else if (Action == QStringLiteral("SelectKhCatNo")) {
        put(SELECT_KHFL(text, bak));
    } else if (Action == QStringLiteral("SelectKsCatNo")) {
        put(SELECT_GYSFL(text, bak));
    }
}

void QueryConditionPanel::MnemonicSearch(const QString &Action, QLineEdit *Edit)
{
    QueryConditionValue &value = valueOf(Edit);
    const QString text = Edit->text().trimmed();
    // Neither an empty edit nor "所有" is something to search for; no message is shown.
    if (text.isEmpty() || text == QStringLiteral("所有"))
        return;
    // The flag passes through both WhereOrAnd() calls, which lets the second know whether a
    // company test already opened the clause. For all companies, "-1", that test is left out and
    // the Zjm test comes first.
    bool flag = false;
    QString filter;
    const QString company = companyOf(QStringLiteral("CORPNO")).trimmed();
    if (company != QStringLiteral("-1")) {
        filter += WhereOrAnd(flag);
        filter += company.contains(u',')
            ? QStringLiteral(" CORPNO IN (") + QuerySqlFunctions::NumberListLiteral(company) + u')'
            : QStringLiteral(" CORPNO =") + QuerySqlFunctions::NumberLiteral(company);
    }
    // The typed text goes in as a quoted pattern and matches anywhere in Zjm, so "AB" also finds
    // "XABC".
    filter += WhereOrAnd(flag) + QStringLiteral(" Zjm Like ") + QuoteLikePattern(text, LikeMatch::Contains);
    const bool suppliers = Action == QStringLiteral("SelectKeSh");
    QString numbers;
    const QString chosen = suppliers ? SelectWldwKesh(filter, false, numbers) : SelectWldwCust(filter, false, numbers);
    // An empty answer leaves the value untouched and leads to the message below.
    if (!chosen.trimmed().isEmpty()) {
        value.SetText(chosen);
        return;
    }
    ShowMessage(QStringLiteral("没有找到助记码中包含“") + text
                + (suppliers ? QStringLiteral("”的供应商") : QStringLiteral("”的客户")));
}

} // namespace quendix
