/*
 * Sets up the document window in which lines of goods are entered under a typed box code.
 * TFRM_CBZClass registers the document type and hands out the class object whose factory creates a
 * BoxWindow, and BoxDefinitionPolicy gives the base window its columns, captions and switches.
 * BoxWindow adds the code test, reached from focus on the line grid or from a new line record.
 * Both ways and the header observer share m_checked, so an accepted code is not tested again
 * during the same insert.
 */
#include "client/documents/BoxDefinition.h"

#include "client/core/RequestFunctions.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentTypes.h"
#include "client/documents/DocumentWindow.h"
#include "client/documents/DocumentWindowClass.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace quendix {

namespace {

constexpr int kBoxModule = 145;

void registerBoxType()
{
    DocumentType t;
    t.djlx = kBoxModule;
    t.caption = QStringLiteral("批量录入定义");
    t.className = QStringLiteral("TFRM_CBZ");
    t.headerTable = QStringLiteral("PLLR_ORDER");
    t.lineTable = QStringLiteral("PLLR_ITEM");
    t.subsystem = 4;
    t.rightsPath = QStringLiteral("菜单及操作权限;基础数据");
    t.rights = {{1, QStringLiteral("增加单据")}, {2, QStringLiteral("编辑单据")}, {3, QStringLiteral("删除单据")}};
    t.audited = false;
    RegisterDocumentType(t);
}

// The box window: the code is typed when a box is added and tested once,
// when the lines are first entered; it cannot change afterwards.
class BoxWindow final : public DocumentWindow
{
public:
    explicit BoxWindow(const DocumentWindowClass &FormClass)
        : DocumentWindow(FormClass, BoxDefinitionPolicy())
    {
        // A name that the form does not hold is skipped, so this list may name more widgets than
        // are there.
        for (const char *name :
             {"Edit1", "CUSTNO", "Edit3", "Edit5", "ORDERDATE", "LABP_S", "P_S", "Edit12", "COM_DJSTATE",
              "spSkinStdLabel2", "spSkinStdLabel3", "spSkinStdLabel4", "MEMO", "ToolButton18"})
            if (auto *w = findChild<QWidget *>(QString::fromLatin1(name)))
                w->hide();
        if (auto *label = findChild<QLabel *>(QStringLiteral("Edit9")))
            label->setText(QStringLiteral("箱码："));
        // The form must hold both widgets under these names: the observer, the event filter and
        // checkCode use the pointers directly.
        m_code = findChild<QLineEdit *>(QStringLiteral("DJBH"));
        m_grid = findChild<QTableView *>(QStringLiteral("QOV_DBGRID1"));
        m_headerObserver = Header().AddObserver([this](ClientDataSet::Notice n, int) {
            if (n != ClientDataSet::Notice::StateChanged)
                return;
            // The code box is open only during an insert whose code has not yet passed. Leaving
            // the insert state drops m_checked, so the next box added is tested afresh; the flag
            // has to be reset before the box is enabled or disabled from it.
            const bool inserting = Header().state() == ClientDataSet::State::Insert;
            if (!inserting)
                m_checked = false;
            m_code->setEnabled(inserting && !m_checked);
        });
        // Every way into the lines (typing, picking, scanning, pasting)
        // passes the code test first.
        ClientDataSet::Event newLine = Lines().OnNewRecord;
        Lines().OnNewRecord = [this, newLine](ClientDataSet &l) {
            checkCode();
            newLine(l);
        };
    }

    // The observer reaches m_code and m_checked through this, so it must be gone before those
    // members are.
    ~BoxWindow() override { Header().RemoveObserver(m_headerObserver); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Focus can land on the grid or on its viewport, so both are watched. An exception must
        // not leave a Qt event handler, so it is shown here. The event is passed on either way; a
        // refused code has by then already asked for the focus back.
        if (event->type() == QEvent::FocusIn && (watched == m_grid || watched == m_grid->viewport())
            && Header().state() == ClientDataSet::State::Insert && !m_checked) {
            try {
                checkCode();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        }
        return DocumentWindow::eventFilter(watched, event);
    }

private:
    void checkCode()
    {
        // Returns at once outside an insert or after a passed test, so callers need not ask first,
        // and lines added to an existing box do not test its code again.
        if (Header().state() != ClientDataSet::State::Insert || m_checked)
            return;
        const QString code = m_code->text().trimmed();
        if (code.isEmpty()) {
            m_code->setFocus();
            throw Exception(QStringLiteral("请输入箱码！"));
        }
        // The code must be new within the login company only; another company may use the same
        // one. The values stand in the order of the field names.
        if (GETVALUE_IS(QStringLiteral("PLLR_ORDER"), QStringLiteral("CORPNO;DJBH"),
                        {Variant(Session().PUB_CORPNO), Variant(code)})) {
            m_code->clear();
            m_code->setFocus();
            throw Exception(QStringLiteral("您输入的箱码已经存在！"));
        }
        // The box is left showing the text that was looked up: " A01 " becomes "A01" before it is
        // locked.
        m_code->setText(code);
        // Set only after both tests, so a refused code or a failed lookup leaves the box open and
        // the next attempt tests again.
        m_checked = true;
        m_code->setEnabled(false);
    }

    QLineEdit *m_code = nullptr;
    QTableView *m_grid = nullptr;
    int m_headerObserver = 0;
    bool m_checked = false;
};

class BoxDefinitionClass final : public DocumentWindowClass
{
public:
    BoxDefinitionClass()
        : DocumentWindowClass(kBoxModule, [](const DocumentWindowClass &k) { return new BoxWindow(k); })
    {
    }
    QString GetDescription() const override { return QStringLiteral("服装批量录入"); }
};

} // namespace

DocumentPolicy BoxDefinitionPolicy()
{
    DocumentPolicy p;
    // The lists are split at bare commas, so a space after a comma would become part of the column
    // name.
    p.headerColumns = QStringLiteral("CORPNO,DJBH,STATE,DJLX").split(u',');
    p.lineColumns =
        QStringLiteral("DJLX,UNIT_TAX,SHOW_QUANTITY,CORPNO,DJBH,ITEMNO,ID,SPMC,QUANTITY,UNITNAME").split(u',');
    p.gridColumns = {{QStringLiteral("ITEMNO"), QStringLiteral("序号"), true, true},
                     {QStringLiteral("ID"), QStringLiteral("款号"), true, false},
                     {QStringLiteral("SPMC"), QStringLiteral("品名"), true, false},
                     {QStringLiteral("SHOW_QUANTITY"), QStringLiteral("包装数量"), true, true},
                     {QStringLiteral("UNITNAME"), QStringLiteral("计量单位"), true, true},
                     {QStringLiteral("QUANTITY"), QStringLiteral("数量"), true, false}};
    p.sumFields = {QStringLiteral("QUANTITY")};
    p.cardCaption = QStringLiteral("商品详细资料");
    p.pictureCaption = QStringLiteral("商品图片");
    p.pictureOfStyle = true;
    // No colour-by-size matrix over boxes.
    p.popupEntries = {p.cardCaption, QStringLiteral("商品库存分布情况"), p.pictureCaption};
    p.priceRight = false;
    p.sheetKeys = true;
    p.plainHeader = true;
    p.typedNumber = true;
    p.log.add = QStringLiteral("单据增加：");
    p.log.edit = QStringLiteral("单据编辑：");
    p.log.remove = QStringLiteral("单据删除：");
    p.log.save = QStringLiteral("单据保存：");
    p.log.cancel = QStringLiteral("单据取消：");
    p.log.close = QStringLiteral("退出");
    // Runs with the window it is called for and reads the current header and line at that moment.
    // For company 7 it gives "CORPNO_Value.Bak_Text=7", and puts the name looked up in CORP into
    // the matching Text entry.
    p.queryEntries.push_back({QStringLiteral("商品库存分布情况"), [](DocumentWindow &w) {
                                  const int corp = w.Header().FieldByName(u"CORPNO").AsInteger();
                                  const QString name = GETVALUE(QStringLiteral("CORP"), QStringLiteral("DESCRIPTION"),
                                                                QStringLiteral("CORPNO"), {Variant(corp)})
                                                           .toString();
                                  return QStringList{QStringLiteral("QueryId=2051"),
                                                     QStringLiteral("ID_Value.Text=")
                                                         + w.Lines().FieldByName(u"ID").AsString(),
                                                     QStringLiteral("CORPNO_Value.Bak_Text=%1").arg(corp),
                                                     QStringLiteral("CORPNO_Value.Text=") + name,
                                                     QStringLiteral("Show=1"),
                                                     QStringLiteral("IsQuery=1")};
                              }});
    return p;
}

const DocumentWindowClass &TFRM_CBZClass()
{
    // Function-local statics are set up in order on the first call, so the type is registered
    // before the class object is built, and later calls do neither again. The comma expression
    // only gives the call a value to store.
    static const bool registered = (registerBoxType(), true);
    Q_UNUSED(registered);
    static const BoxDefinitionClass c;
    return c;
}

} // namespace quendix
