// The controls of DocumentWindow: toolbar, header fields, the line grid
// with its pop-up menu, the bottom panel and the status bar.
#include "client/documents/DocumentWindow.h"

#include "client/core/ClientClock.h"
#include "client/core/DataSetRequests.h"
#include "client/core/DisplayFormats.h"
#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/DocumentLineGrid.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/shell/ClientLookups.h"
#include "client/shell/DocumentRoutines.h"
#include "client/shell/GoodsScanning.h"
#include "client/shell/RightsChecks.h"
#include "client/shell/ShellHooks.h"
#include "client/shell/TFROM_IMAGE.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TFRM_XZFL.h"
#include "client/widgets/TPickCustDlg.h"
#include "client/widgets/TQOV_ComboBox.h"
#include "client/widgets/TSELECT_Wldw_FRM.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/NumberRoutines.h"
#include "foundation/SettingsFile.h"
#include "foundation/SqlLiterals.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quendix {

// Builds the window from top to bottom; the order of the addWidget calls is the order on the
// screen. The Tag property groups the controls: 1 on the commands and the filter used while
// browsing, 2 on Save, Cancel and the header inputs. Parts a document type does not use are mostly
// created and then hidden, so that other methods can use their pointers without a test.
void DocumentWindow::build()
{
    auto *outer = new QVBoxLayout(this);

    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("PANEL1"));
    auto *top = new QVBoxLayout(m_top);
    auto *tools = new QHBoxLayout;
    top->addLayout(tools);
    const bool audited = m_type.audited;
    struct ButtonDef {
        const char *name;
        const char *caption;
        int tag;
        void (DocumentWindow::*action)();
        bool shown;
    };
    // The order of the rows is the order on the toolbar and also picks the glyph, so a row added
    // or moved here shifts the pictures of the ones after it.
    const ButtonDef buttons[] = {
        {"ToolButton2", "查询", 1, &DocumentWindow::Query, true},
        {"ToolButton3", "增加", 1, &DocumentWindow::Add, true},
        {"ToolButton4", "编辑", 1, &DocumentWindow::EditDocument, true},
        {"ToolButton5", "删除", 1, &DocumentWindow::Delete, true},
        {"ToolButton7", "保存", 2, &DocumentWindow::Save, true},
        {"ToolButton8", "取消", 2, &DocumentWindow::CancelDocument, true},
        {"ToolButton10", "审核", 1, &DocumentWindow::Audit, audited},
        {"ToolButton11", "反审核", 1, &DocumentWindow::ReverseAudit, audited},
        {"ToolButton13", "到顶", 1, &DocumentWindow::First, true},
        {"ToolButton14", "上一张", 1, &DocumentWindow::Prior, true},
        {"ToolButton15", "下一张", 1, &DocumentWindow::Next, true},
        {"ToolButton16", "到底", 1, &DocumentWindow::Last, true},
        {"ToolButton18", "打印", 1, &DocumentWindow::Print, true},
    };
    // Hidden buttons count too: 审核 and 反审核 take glyphs 6 and 7 even when the type is not audited.
    // The table uses 0 to 12, which is why the exit button below has 13.
    int glyph = 0;
    for (const ButtonDef &d : buttons) {
        QToolButton *b = addButton(m_top, d.name, QString::fromUtf8(d.caption), d.tag, d.action);
        SetButtonGlyph(b, glyph++);
        b->setVisible(d.shown);
        tools->addWidget(b);
    }
    // Made outside the table because QWidget::close returns a bool and does not fit the table's
    // member pointer type.
    auto *quit = new QToolButton(m_top);
    quit->setObjectName(QStringLiteral("ToolButton20"));
    quit->setText(QStringLiteral("退出"));
    quit->setProperty("Tag", 1);
    SetButtonGlyph(quit, 13);
    connect(quit, &QToolButton::clicked, this, &QWidget::close);
    tools->addWidget(quit);
    // This stretch must stay the last item of the toolbar: buildGoodsHeader puts the settlement
    // button in at count() - 1, just before it.
    tools->addStretch();

    m_title = new QLabel(m_type.caption, m_top);
    m_title->setObjectName(QStringLiteral("DJ_LABEL"));
    QFont big = m_title->font();
    big.setBold(true);
    big.setUnderline(true);
    big.setPointSize(big.pointSize() + 6);
    m_title->setFont(big);
    top->addWidget(m_title, 0, Qt::AlignHCenter);

    auto *fields = new QHBoxLayout;
    // Kept so that addHeaderField can put further fields into the same row after the window is
    // built.
    m_fields = fields;
    top->addLayout(fields);
    // Appends at the end of the row, so a label has to be made just before the control it
    // describes.
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, m_top);
        l->setObjectName(QString::fromLatin1(name));
        fields->addWidget(l);
        return l;
    };
    QLabel *partnerNo = label("Edit1", m_policy.partnerNumberLabel);
    m_partner = new QLineEdit(m_top);
    m_partner->setObjectName(QStringLiteral("CUSTNO"));
    m_partner->setProperty("Tag", 2);
    addPickerButton(m_partner, [this] { pickPartner(); });
    fields->addWidget(m_partner);
    m_partnerLabel = label("Edit3", m_policy.partnerNameLabel);
    // A type without a partner still gets the edit, only hidden: the textChanged connection at the
    // end of build and LinkOrder both use m_partner without testing it.
    if (m_policy.partnerTable.isEmpty()) {
        partnerNo->hide();
        m_partner->hide();
        m_partnerLabel->hide();
    }
    label("Edit5", QStringLiteral("制单日期："));
    m_date = new QDateEdit(m_top);
    m_date->setObjectName(QStringLiteral("ORDERDATE"));
    m_date->setProperty("Tag", 2);
    m_date->setCalendarPopup(true);
    // The system's date form and a Chinese calendar, whatever the machine's locale.
    m_date->setDisplayFormat(DefaultDateFormat);
    m_date->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    fields->addWidget(m_date);
    label("Edit9", QStringLiteral("单据编号："));
    m_number = new QLineEdit(m_top);
    m_number->setObjectName(QStringLiteral("DJBH"));
    // The number is shown, not typed. It carries no Tag, unlike the inputs around it.
    m_number->setEnabled(false);
    // A whole number shows also when the window is not maximised.
    m_number->setMinimumWidth(m_number->fontMetrics().horizontalAdvance(QString(18, u'0')) + 12);
    fields->addWidget(m_number);
    // Just one of m_personList and m_salespersonEdit is made here, and both take the object name
    // P_S. Code that needs the handler has to look at which of the two exists.
    if (m_policy.personList) {
        label("Edit8", QStringLiteral("经 手 人："));
        // Items carry the user number: the header shows by it.
        m_personList = new QComboBox(m_top);
        m_personList->setObjectName(QStringLiteral("P_S"));
        m_personList->setProperty("Tag", 2);
        fields->addWidget(m_personList);
    } else {
        label("LABP_S", m_policy.handlerLabel);
        m_salespersonEdit = new QLineEdit(m_top);
        m_salespersonEdit->setObjectName(QStringLiteral("P_S"));
        m_salespersonEdit->setProperty("Tag", 2);
        // Read-only blocks typing but not the picker: addPickerButton tests isEnabled, which
        // read-only does not change. The name can therefore come only from pickSalesperson or from
        // code.
        m_salespersonEdit->setReadOnly(true);
        addPickerButton(m_salespersonEdit, [this] { pickSalesperson(); });
        // A name of six characters shows whole beside the button.
        m_salespersonEdit->setMinimumWidth(m_salespersonEdit->fontMetrics().horizontalAdvance(QString(6, u'国'))
                                           + PickerButtonRoom);
        fields->addWidget(m_salespersonEdit);
    }
    // The label also tells the state of the document shown.
    m_stateText = label("Edit12", QStringLiteral("单据状态："));
    // The label is hidden and not left out, so m_stateText is there to be written to for every
    // document type.
    if (!m_policy.stateFilter)
        m_stateText->hide();
    if (m_policy.stateFilter) {
        m_stateFilter = new TQOV_ComboBox(m_top);
        m_stateFilter->setObjectName(QStringLiteral("COM_DJSTATE"));
        m_stateFilter->setProperty("Tag", 1);
        // The items hold the raw values and SetDISPLIST gives the text shown for each. The handler
        // further down turns the item text into a number, so 0=未审核 reaches SetStateFilter as 0;
        // the items must stay plain integers.
        m_stateFilter->addItems({QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("1")});
        m_stateFilter->SetDISPLIST({QStringLiteral("-1=所有"), QStringLiteral("0=未审核"), QStringLiteral("1=已审核")});
        m_stateFilter->setToolTip(QStringLiteral("显示哪些单据"));
        fields->addWidget(m_stateFilter);
    }
    for (const DocumentPolicy::Choice &c : m_policy.headerChoices) {
        // Not every choice has a detail. Without one the combo shows its raw items, and the label
        // is named LAB followed by the field name; a detail with an empty labelName falls back to
        // the same name.
        const DocumentPolicy::ChoiceDetail *detail = choiceDetail(c.field);
        auto *l = new QLabel(c.label, m_top);
        l->setObjectName(detail && !detail->labelName.isEmpty() ? detail->labelName : QStringLiteral("LAB") + c.field);
        fields->addWidget(l);
        auto *combo = new TQOV_ComboBox(m_top);
        // The object name is the header field's name, which ties the control to its column. The
        // same holds for the entries below.
        combo->setObjectName(c.field);
        combo->setProperty("Tag", 2);
        combo->addItems(c.items);
        if (detail)
            combo->SetDISPLIST(detail->display);
        fields->addWidget(combo);
        m_choices.push_back(combo);
    }
    for (const DocumentPolicy::Entry &e : m_policy.headerEntries) {
        auto *l = new QLabel(e.label, m_top);
        l->setObjectName(e.labelName);
        fields->addWidget(l);
        auto *edit = new QLineEdit(m_top);
        edit->setObjectName(e.field);
        // The Tag comes from the entry itself, unlike the fixed 2 of the choices, and the edit
        // starts out disabled.
        edit->setProperty("Tag", e.tag);
        edit->setEnabled(false);
        fields->addWidget(edit);
        m_entries.push_back(edit);
    }
    // Any one of the three policies is enough to call it; inside, each part tests its own policy
    // again.
    if (m_policy.store || m_policy.orderType != 0 || m_policy.settlement.module != 0)
        buildGoodsHeader(tools, fields);
    // addHeaderField counts on this stretch being the last item of the row.
    fields->addStretch();
    outer->addWidget(m_top);

    m_middle = new QWidget(this);
    m_middle->setObjectName(QStringLiteral("spSkinPanel1"));
    auto *middle = new QVBoxLayout(m_middle);
    // The line grid object supplies both the table and the footer with the sums; the two are
    // placed separately, so the footer comes below the table in the same panel.
    m_lineGrid = new DocumentLineGrid(*this, m_lines, m_policy.sumFields, m_middle);
    m_grid = m_lineGrid->Grid();
    middle->addWidget(m_grid);
    // Set before buildPopupMenu, which switches the menu off again for a window without one. In
    // the other order that choice would be overwritten.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    buildPopupMenu();
    middle->addWidget(m_lineGrid->Footer());
    // linePicked is asked first and ends the matter when it returns true, so a document type can
    // take over a column, ID and HW included. Otherwise ID opens the goods picker and HW the
    // location picker; the other columns do nothing here.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!ControlCanInput(m_grid) || !m_policy.goodsLines)
            return;
        const QString name = m_lineGrid->ColumnName(index.column());
        guarded([&] {
            if (linePicked(name))
                return;
            if (name == u"ID")
                pickGoods();
            else if (name == u"HW")
                pickLocation();
        });
    });
    // The stretch factor of 1 gives the grid the spare height; the other parts are added without
    // one.
    outer->addWidget(m_middle, 1);
    // A type without lines keeps its grid as a hidden widget, so m_grid and m_lineGrid stay
    // usable.
    if (m_type.lineTable.isEmpty())
        m_middle->hide();

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("QOV_PANEL1"));
    auto *bottom = new QHBoxLayout(m_bottom);
    m_makerLabel = new QLabel(QStringLiteral("制单人："), m_bottom);
    m_makerLabel->setObjectName(QStringLiteral("spSkinStdLabel3"));
    m_auditorLabel = new QLabel(QStringLiteral("审核人："), m_bottom);
    m_auditorLabel->setObjectName(QStringLiteral("spSkinStdLabel4"));
    auto *memoLabel = new QLabel(QStringLiteral("备注："), m_bottom);
    memoLabel->setObjectName(QStringLiteral("spSkinStdLabel2"));
    m_memo = new QPlainTextEdit(m_bottom);
    m_memo->setObjectName(QStringLiteral("MEMO"));
    m_memo->setProperty("Tag", 2);
    // Room for about three lines of text in the memo's own font.
    m_memo->setFixedHeight(m_memo->fontMetrics().height() * 3);
    m_scanMode = new QLabel(QStringLiteral("编码"), m_bottom);
    m_scanMode->setObjectName(QStringLiteral("Edit2"));
    m_input = new QLineEdit(m_bottom);
    m_input->setObjectName(QStringLiteral("INPUT_BM"));
    m_input->setProperty("Tag", 2);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_makerLabel, m_auditorLabel, memoLabel, m_memo, m_scanMode, m_input})
        bottom->addWidget(w);
    if (m_policy.goodsLines)
        addPickerButton(m_input, [this] { editCodes(); });
    // Hiding alone would leave the input in the editing group. Tag 0 takes it out of that group,
    // and it is disabled as well.
    if (!m_policy.goodsLines) {
        m_scanMode->hide();
        m_input->setProperty("Tag", 0);
        m_input->setEnabled(false);
        m_input->hide();
    }
    outer->addWidget(m_bottom);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    // Captions and values alternate, so in m_panels the captions sit at 0, 2 and 4 and the values
    // at 1, 3 and 5. The record count, for example, is shown by m_panels[1].
    for (const QString &t : {QStringLiteral("记录个数："), QString(), QStringLiteral("位置："), QString(),
                             QStringLiteral("操作时间："), QString()}) {
        auto *l = new QLabel(t, m_status);
        m_status->addWidget(l);
        m_panels.push_back(l);
    }
    outer->addWidget(m_status);
    if (m_type.lineTable.isEmpty())
        m_status->hide();

    // Connected only now, after the items are in: the first item added to an empty combo changes
    // the current index and would already set a filter.
    if (m_stateFilter)
        connect(m_stateFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
            // The filter is left alone during an edit, when the combo has no selection (index -1)
            // and before the header is open.
            if (Editing() || index < 0 || !m_header.Active())
                return;
            guarded([&] { SetStateFilter(m_stateFilter->itemText(index).toInt()); });
        });
    // textChanged also fires for setText from code, so setting the partner in LinkOrder runs
    // partnerChanged just as typing does.
    connect(m_partner, &QLineEdit::textChanged, this, [this] { guarded([&] { partnerChanged(); }); });
    // Comes last, because the panels must hold their controls when they are handed over with the
    // header.
    SetEditPanelState(m_top, m_header);
    SetEditPanelState(m_bottom, m_header);
    SetEditPanelState(m_middle, m_header);
}

// Makes the possible entries first and sorts out afterwards which ones the menu gets. The actions
// are children of the grid and would live as long as it does, so the ones not used are deleted
// here.
void DocumentWindow::buildPopupMenu()
{
    // The entries by caption, placed in the policy's order.
    std::vector<std::pair<QString, QAction *>> entries;
    auto *card = new QAction(m_policy.cardCaption, m_grid);
    card->setObjectName(QStringLiteral("N8"));
    connect(card, &QAction::triggered, this, [this] { guarded([&] { goodsCard(); }); });
    entries.emplace_back(m_policy.cardCaption, card);
    auto *matrix = new QAction(QStringLiteral("二维模式"), m_grid);
    matrix->setObjectName(QStringLiteral("N1"));
    connect(matrix, &QAction::triggered, this, [this] { guarded([&] { colourSizeMatrix(); }); });
    entries.emplace_back(matrix->text(), matrix);
    if (!m_policy.pictureCaption.isEmpty()) {
        auto *picture = new QAction(m_policy.pictureCaption, m_grid);
        picture->setObjectName(QStringLiteral("N9"));
        // The line is looked up at the moment of the click, and without a current line nothing
        // happens. With pictureOfStyle the answer of GET_VQSEEK is the key of the picture,
        // otherwise the goods ID itself.
        connect(picture, &QAction::triggered, this, [this] {
            if (!m_lines.Active() || m_lines.IsEmpty())
                return;
            const QString id = m_lines.FieldByName(u"ID").AsString();
            guarded([&] { ShowCargoImage(m_policy.pictureOfStyle ? GET_VQSEEK(id, 0) : id, 0, nullptr, this); });
        });
        entries.emplace_back(m_policy.pictureCaption, picture);
    }
    for (const DocumentPolicy::QueryEntry &entry : m_policy.queryEntries) {
        auto *query = new QAction(entry.caption, m_grid);
        // The entry is captured by value, so the action keeps its own copy and does not depend on
        // the policy's list.
        connect(query, &QAction::triggered, this, [this, entry] { guarded([&] { openQuery(entry); }); });
        entries.emplace_back(entry.caption, query);
    }
    // Both conditions must hold for a menu. The policy is set to NoContextMenu, which undoes the
    // setting made in build.
    if (!m_policy.popupMenu || !m_policy.goodsLines) {
        m_grid->setContextMenuPolicy(Qt::NoContextMenu);
        for (auto &[caption, action] : entries)
            delete action;
        return;
    }
    // An empty order means no selection: the entries appear in the order they were made, that is
    // card, matrix, picture, then the queries.
    if (m_policy.popupEntries.isEmpty()) {
        for (auto &[caption, action] : entries)
            m_grid->addAction(action);
        return;
    }
    // The policy's order leads the outer loop. With entries A, B and C and the order C, A, the
    // menu gets C and then A, and B is deleted below.
    for (const QString &caption : m_policy.popupEntries)
        for (auto &[text, action] : entries)
            if (action && text == caption) {
                m_grid->addAction(action);
                // Cleared so that a caption named twice is not added twice, and so that the final
                // loop, where deleting null does nothing, spares the actions in use.
                action = nullptr;
            }
    // An entry the order leaves out is not the window's.
    for (auto &[caption, action] : entries)
        delete action;
}

// Adds the button to the edit and notes the pair in m_pickerButtons, through which the button of
// an edit can be found again. Needs the object name of the edit to be set already, since the
// button's name is made from it.
void DocumentWindow::addPickerButton(QLineEdit *edit, const std::function<void()> &pick)
{
    // The ellipsis button of the edit, and the key that does the same.
    static const QIcon ellipsis = [] {
        // Drawn once, at the first call, and then shared by later ones. A pixmap needs the running
        // application object, so this cannot be done before the program has started up.
        QPixmap dots(16, 16);
        dots.fill(Qt::transparent);
        QPainter painter(&dots);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        for (int x : {3, 7, 11})
            painter.drawEllipse(QPoint(x, 11), 1, 1);
        return QIcon(dots);
    }();
    QAction *button = edit->addAction(ellipsis, QLineEdit::TrailingPosition);
    button->setObjectName(edit->objectName() + QStringLiteral("_BUTTON"));
    m_pickerButtons.emplace_back(edit, button);
    button->setToolTip(QStringLiteral("选择（F2 或双击）"));
    edit->setToolTip(button->toolTip());
    // The test is made at each click, not when the button is built, because editing starts and
    // ends during the life of the window. The picker function is copied into the connection.
    connect(button, &QAction::triggered, this, [this, edit, pick] {
        if (Editing() && edit->isEnabled())
            guarded(pick);
    });
}

// Call it only after build has added the closing stretch. With ten items and the stretch, count()
// is 11: the label goes to 10, the control to 11, and the stretch moves to 12.
void DocumentWindow::addHeaderField(QWidget *Label, QWidget *Control)
{
    // Before the closing stretch.
    const int at = m_fields->count() - 1;
    m_fields->insertWidget(at, Label);
    m_fields->insertWidget(at + 1, Control);
}

} // namespace quendix
