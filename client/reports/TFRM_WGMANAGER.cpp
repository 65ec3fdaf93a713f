/*
 * Shows the plug-ins of WG_MANAGER in an editable grid and writes edits to the server as they are
 * made. Reload fills the grid through fillRow; a later edit raises cellChanged, which leads to
 * saveRow unless m_filling marks the change as the code's own. Each row keeps the ID it is stored
 * under apart from the text shown, and 0 there marks a row the server does not have yet. The
 * commands run inside guarded, so an Exception is shown and the grid is read again. Scripts are
 * not kept in the grid: Design and Export fetch them when needed.
 */
#include "client/reports/TFRM_WGMANAGER.h"

#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/reports/PluginFile.h"
#include "client/reports/ReportDesigner.h"
#include "client/reports/UserChoice.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/PromptService.h"
#include "client/widgets/ScriptEditor.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quendix {

namespace {

// GetModuleId and the HasModuleRight checks share this number, so the rights asked for are those
// of the module announced.
constexpr int ModuleId = 285;
constexpr int StoredIdRole = Qt::UserRole; // the ID the row has on the server, 0 for a new row
// Holds USERID as stored, because the cell may show 所有 or 无人 in its place.
constexpr int UsersRole = Qt::UserRole + 1;
constexpr int BlobBytes = 15;
const QString FileTitle = QStringLiteral("请选择外挂文件");
const QString FileFilter = QStringLiteral("Quendix外挂格式文件 (*.wg)");

QString scriptSql(int Id)
{
    return QStringLiteral("SELECT SCRIPT FROM WG_MANAGER WHERE ID=") + QString::number(Id);
}

// $1 stands for the bytes handed to WRITE_BLOB. An UPDATE adds no row, so the row must already
// exist; Import therefore writes it before the script.
QString writeScriptSql(int Id)
{
    return QStringLiteral("UPDATE WG_MANAGER SET SCRIPT=$1 WHERE ID=") + QString::number(Id);
}

// An empty value and a bare pair of quotes mean opposite things, everyone and nobody, so both are
// put into words before the raw list is shown.
QString usersText(const QString &Users)
{
    if (Users.isEmpty())
        return QStringLiteral("所有");
    if (Users == QString::fromUtf16(NobodyUsers))
        return QStringLiteral("无人");
    return Users;
}

QByteArray storedScript(int Id)
{
    QByteArray data;
    READ_BLOB(scriptSql(Id), data);
    return data;
}

} // namespace

QString TFRM_WGMANAGERClass::GetDescription() const
{
    return QStringLiteral("外挂管理");
}

int TFRM_WGMANAGERClass::GetModuleId() const
{
    return ModuleId;
}

void TFRM_WGMANAGERClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;系统管理"), 0);
    // The position plus one is the number of the right: 引入 at 0 becomes 1 and 修改使用人 at 3 becomes
    // 4. The HasModuleRight checks in the constructor use these numbers, so changing the order
    // here would attach rights to other commands.
    const char *items[] = {"引入", "引出", "删除", "修改使用人"};
    for (int i = 0; i < 4; ++i)
        List.Add(QString::fromUtf8(items[i]), i + 1);
}

bool TFRM_WGMANAGERClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    TFRM_WGMANAGER window(*this);
    // The constructor leaves the grid empty, so it has to be filled before the modal window opens.
    window.Reload();
    window.ShowModal();
    return false;
}

const TFRM_WGMANAGERClass &TFRM_WGMANAGERClass::Instance()
{
    static const TFRM_WGMANAGERClass instance;
    return instance;
}

TFRM_WGMANAGER::TFRM_WGMANAGER(const TCustomQovFormClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
{
    setObjectName(QStringLiteral("FRM_WGMANAGER"));
    setWindowTitle(QStringLiteral("外挂管理"));
    resize(520, 400);
    m_grid = new QTableWidget(0, 4, this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setHorizontalHeaderLabels(
        {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("使用人")});
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const int widths[] = {40, 200, 80, 80};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const char *text) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromUtf8(name));
        buttons->addWidget(b);
        return b;
    };
    QPushButton *design = button("BtnDesign", "设计");
    QPushButton *exit = button("BtnExit", "退出");
    m_import = button("BtnImport", "引入");
    m_export = button("BtnExport", "引出");
    m_delete = button("BtnDelete", "删除");
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    m_import->setEnabled(HasModuleRight(ModuleId, 1));
    m_export->setEnabled(HasModuleRight(ModuleId, 2));
    m_delete->setEnabled(HasModuleRight(ModuleId, 3));

    // Every command shows its refusal and leaves the list as the server has it.
    auto guarded = [this](void (TFRM_WGMANAGER::*Command)()) {
        return [this, Command] {
            try {
                (this->*Command)();
            } catch (const Exception &e) {
                ShowApplicationException(e);
                Reload();
            }
        };
    };
    connect(design, &QPushButton::clicked, this, guarded(&TFRM_WGMANAGER::Design));
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    connect(m_import, &QPushButton::clicked, this, guarded(&TFRM_WGMANAGER::Import));
    connect(m_export, &QPushButton::clicked, this, guarded(&TFRM_WGMANAGER::Export));
    connect(m_delete, &QPushButton::clicked, this, guarded(&TFRM_WGMANAGER::Delete));
    connect(new QShortcut(QKeySequence(Qt::Key_Insert), m_grid), &QShortcut::activated, this,
            guarded(&TFRM_WGMANAGER::AppendRow));
    // Going through the button gives the shortcut the same right and the same guarded handler as a
    // mouse click.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), m_grid), &QShortcut::activated, this, [this] {
        if (m_delete->isEnabled())
            m_delete->click();
    });
    // guarded is a local of the constructor and is captured by copy; here it builds the handler
    // and runs it at once.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [guarded](int, int Column) {
        if (Column == 3 && HasModuleRight(ModuleId, 4))
            guarded (&TFRM_WGMANAGER::ChooseUsers)();
    });
    connect(m_grid, &QTableWidget::cellChanged, this, [this](int Row, int) {
        // setItem raises cellChanged too. Without this check, filling a stored row would call
        // saveRow after its first cell, before the type box that rowType reads exists.
        if (m_filling)
            return;
        try {
            saveRow(Row);
        } catch (const Exception &e) {
            ShowApplicationException(e);
            Reload();
        }
    });
}

void TFRM_WGMANAGER::fillRow(int Row, int Id, int Type, const QString &Description, const QString &Users)
{
    auto *id = new QTableWidgetItem(Id ? QString::number(Id) : QString());
    // The number in this cell can be edited, so the role keeps the key under which the row can
    // still be found on the server.
    id->setData(StoredIdRole, Id);
    m_grid->setItem(Row, 0, id);
    m_grid->setItem(Row, 1, new QTableWidgetItem(Description));
    auto *type = new QComboBox(m_grid);
    type->setObjectName(QStringLiteral("Type%1").arg(Row));
    type->addItems({QStringLiteral("独立类型"), QStringLiteral("附加类型")});
    // A stored type that is neither shows no choice and stays as stored.
    type->setProperty("storedType", Type);
    // The index is set before the signal is connected, so the initial choice does not count as an
    // edit.
    type->setCurrentIndex(Type == 0 || Type == 1 ? Type : -1);
    // A change in a cell widget does not raise the grid's cellChanged, so it is passed on by hand
    // to reach saveRow. The row is looked up by its widget because removing a row above shifts the
    // numbers.
    connect(type, &QComboBox::currentIndexChanged, this, [this, type] {
        for (int r = 0; r < m_grid->rowCount(); ++r) {
            if (m_grid->cellWidget(r, 2) == type)
                Q_EMIT m_grid->cellChanged(r, 2);
        }
    });
    m_grid->setCellWidget(Row, 2, type);
    auto *users = new QTableWidgetItem(usersText(Users));
    users->setData(UsersRole, Users);
    // Read-only, so a double click does not open a text editor and the value changes only through
    // ChooseUsers.
    users->setFlags(users->flags() & ~Qt::ItemIsEditable);
    m_grid->setItem(Row, 3, users);
}

// For a stored type of 7 fillRow sets index -1, so 7 is returned and saveRow writes it back
// unchanged. Once the user picks an entry, its index 0 or 1 wins.
int TFRM_WGMANAGER::rowType(int Row) const
{
    const auto *type = static_cast<QComboBox *>(m_grid->cellWidget(Row, 2));
    return type->currentIndex() >= 0 ? type->currentIndex() : type->property("storedType").toInt();
}

void TFRM_WGMANAGER::Reload()
{
    // Read before the grid is emptied, since the selection is lost with the rows.
    const int current = currentId();
    ClientDataSet rows;
    // The query comes before the grid is touched, so if it throws, the old rows stay and m_filling
    // is still false.
    OPEN_DATASET(rows, QStringLiteral("SELECT ID,TYPE,DESCRIPTION,USERID FROM WG_MANAGER ORDER BY ID"));
    m_filling = true;
    m_grid->setRowCount(0);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const int r = m_grid->rowCount();
        m_grid->insertRow(r);
        const int id = rows.FieldByName(u"ID").AsInteger();
        fillRow(r, id, rows.FieldByName(u"TYPE").AsInteger(), rows.FieldByName(u"DESCRIPTION").AsString(),
                rows.FieldByName(u"USERID").AsString());
        if (id == current)
            m_grid->setCurrentCell(r, 0);
    }
    // Reached when the former row is gone, for example after Delete, or when a new row was
    // current, whose 0 matches no plug-in.
    if (m_grid->currentRow() < 0 && m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_filling = false;
}

// Gives 0 both when no row is current and when the current row is new, so one test in the commands
// covers both cases.
int TFRM_WGMANAGER::currentId() const
{
    const int r = m_grid->currentRow();
    return r < 0 || !m_grid->item(r, 0) ? 0 : m_grid->item(r, 0)->data(StoredIdRole).toInt();
}

// Adds the row to the grid only. It starts as type 0 with no number, and saveRow posts it later; a
// Reload before that drops it.
void TFRM_WGMANAGER::AppendRow()
{
    m_filling = true;
    const int r = m_grid->rowCount();
    m_grid->insertRow(r);
    fillRow(r, 0, 0, QString(), QString());
    m_filling = false;
    m_grid->setCurrentCell(r, 0);
}

// Expects a row filled by fillRow, as it reads the cells and the type box without null checks.
// What it throws is shown by the cellChanged handler, which then reloads, so a refused edit
// returns to the stored value and a refused new row disappears.
void TFRM_WGMANAGER::saveRow(int Row)
{
    const int stored = m_grid->item(Row, 0)->data(StoredIdRole).toInt();
    const QString idText = m_grid->item(Row, 0)->text().trimmed();
    // A new row is posted once it has its number.
    if (stored == 0 && idText.isEmpty())
        return;
    // toInt gives 0 for text that is no number, so "abc", "0" and a cleared number on a stored row
    // are all refused.
    const int id = idText.toInt();
    if (id == 0)
        throw Exception(QStringLiteral("对不起,请输入编号"));
    const int type = rowType(Row);
    // Both ends are allowed, and only type 0 is bound to the range: 2999 is refused for type 0 but
    // passes for type 1.
    if (type == 0 && (id < 3000 || id > 4999))
        throw Exception(QStringLiteral("对不起,独立执行的模块编号必须在3000到4999之间"));
    const QString description = m_grid->item(Row, 1)->text();
    if (stored == 0) {
        WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("TYPE;DESCRIPTION;USERID"), QStringLiteral("ID"),
                   {Variant(id)}, {Variant(type), Variant(description), Variant(QString())}, 3);
    } else {
        // The key moves first, because the next write looks the row up by its new number. Changing
        // 3000 to 3005 finds 3000 and sets ID to 3005, then writes type and description where ID
        // is 3005.
        if (stored != id)
            WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), QStringLiteral("ID"), {Variant(stored)},
                       {Variant(id)}, 1);
        WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("TYPE;DESCRIPTION"), QStringLiteral("ID"),
                   {Variant(id)}, {Variant(type), Variant(description)}, 1);
    }
    // From now on the row counts as stored, so its next edit updates it instead of inserting it
    // again.
    m_grid->item(Row, 0)->setData(StoredIdRole, id);
}

void TFRM_WGMANAGER::Delete()
{
    const int id = currentId();
    if (id == 0) {
        if (m_grid->currentRow() >= 0)
            m_grid->removeRow(m_grid->currentRow()); // a new row not yet posted
        return;
    }
    // Only a stored row is asked about; an unposted one holds nothing on the server.
    if (!AskOkCancel(QStringLiteral("您是否删除外挂?"), QuestionIcon::Warning))
        return;
    DELETEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), {Variant(id)});
    Reload();
}

void TFRM_WGMANAGER::ChooseUsers()
{
    const int r = m_grid->currentRow();
    const int id = currentId();
    if (id == 0)
        return;
    const QString current = m_grid->item(r, 3)->data(UsersRole).toString();
    // No value stands for everyone and an empty list for nobody, so the chooser can tell the two
    // apart.
    std::optional<QStringList> ticked;
    if (!current.isEmpty()) {
        ticked.emplace();
        GetSTRList(*ticked, current, QStringLiteral("\""));
        // Each number has its own pair of quotes, so splitting at quotes can give empty pieces
        // that are no user numbers.
        ticked->removeAll(QString());
    }
    const std::optional<ChosenUsers> chosen = SelectUsers(ticked);
    if (!chosen)
        return;
    QString value;
    if (chosen->kind == ChosenUsers::Kind::Nobody) {
        value = QString::fromUtf16(NobodyUsers);
        ShowMessage(QStringLiteral("没有选择使用人,这个外挂谁也看不到"));
    }
    // Users 12 and 34 become "12""34". With no numbers and a kind other than Nobody the value
    // stays empty, which means everyone.
    for (const QString &n : chosen->numbers)
        value += u'"' + n + u'"';
    // The quotes count as well: four-digit numbers take 6 characters each, so 33 of them (198) fit
    // and 34 (204) are refused before anything is written.
    if (value.size() > 200)
        throw Exception(QStringLiteral("人员选择的太多"));
    WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("USERID"), QStringLiteral("ID"), {Variant(id)},
               {Variant(value)}, 1);
    Reload();
}

void TFRM_WGMANAGER::Design()
{
    const int id = currentId();
    if (id == 0)
        return;
    const int type = rowType(m_grid->currentRow());
    const QByteArray stored = storedScript(id);
    if (type == 0) {
        // A plug-in without a script starts from an empty format instead of loading one from no
        // bytes.
        ReportDesigner designer(stored.isEmpty() ? ReportFormat() : ReportFormat::load(stored), {}, this);
        designer.SetOpenAllowed(false);
        // Writes to the server at each save while the designer is open. The ID is captured by
        // value, so the target does not depend on the grid's selection.
        designer.OnSave = [id](const ReportFormat &Format) {
            WRITE_BLOB(writeScriptSql(id), Format.save(), BlobBytes);
            return true;
        };
        designer.exec();
        return;
    }
    if (type != 1)
        throw Exception(QStringLiteral("对不起,外挂类型非法"));
    // The script is stored with a closing NUL, which must not reach the editor: "abc" is written
    // as 4 bytes and read back as 3. Text without a NUL is taken whole.
    const qsizetype nul = stored.indexOf('\0');
    QString text = QString::fromUtf8(nul < 0 ? stored : stored.left(nul));
    if (ShowScriptEditor(false, text, ScriptEditorKind::Script))
        WRITE_BLOB(writeScriptSql(id), text.toUtf8() + QByteArray(1, '\0'), BlobBytes);
}

void TFRM_WGMANAGER::Export()
{
    const int r = m_grid->currentRow();
    const int id = currentId();
    if (id == 0)
        return;
    const std::optional<QString> chosen = Prompts().saveFileName(FileTitle, QString(), FileFilter);
    if (!chosen)
        return;
    PluginFile p;
    p.id = id;
    p.type = static_cast<QComboBox *>(m_grid->cellWidget(r, 2))->currentIndex();
    p.description = m_grid->item(r, 1)->text();
    // Fetched before the file is opened, so a failed read does not truncate an existing file.
    p.script = storedScript(id);
    const QFileInfo info(*chosen);
    // The last suffix of the chosen name is replaced, so "a.b.txt" is written as "a.b.WG".
    QFile file(info.dir().filePath(info.completeBaseName() + QStringLiteral(".WG")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("不能写入文件%1：%2").arg(file.fileName(), file.errorString()));
    const QByteArray data = WritePluginFile(p);
    // QFile buffers its writes, so a full disk may only show at the flush.
    if (file.write(data) != data.size() || !file.flush())
        throw Exception(QStringLiteral("不能写入文件%1：%2").arg(file.fileName(), file.errorString()));
}

void TFRM_WGMANAGER::Import()
{
    const std::optional<QString> chosen = Prompts().openFileName(FileTitle, QString(), FileFilter);
    if (!chosen)
        return;
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("不能读取文件%1：%2").arg(*chosen, file.errorString()));
    const QByteArray data = file.readAll();
    // readAll returns what it got even when reading fails, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("不能读取文件%1：%2").arg(*chosen, file.errorString()));
    const std::optional<PluginFile> p = ReadPluginFile(data);
    if (!p)
        throw Exception(QStringLiteral("您选择的文件不是Quendix外挂格式文件"));

    const std::vector<Variant> key{Variant(p->id)};
    const bool exists = GETVALUE_IS(QStringLiteral("WG_MANAGER"), QStringLiteral("ID"), key);
    // These users go into the question below. Replacing a plug-in leaves its USERID alone, while a
    // new one gets an empty USERID and is open to everyone.
    const QString users = exists
        ? GETVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("USERID"), QStringLiteral("ID"), key).toString()
        : QString();
    if (exists
        && !AskOkCancel(
            QStringLiteral("编号为%1的外挂已经存在,是否用文件中的“%2”替换它?").arg(p->id).arg(p->description),
            QuestionIcon::Warning))
        return;
    // An attached script runs with the rights of whoever opens its window.
    if (p->type == 1
        && !AskOkCancel(QStringLiteral("“%1”是附加类型的外挂,打开模块%2的使用人(%3)都会运行它的脚本。是否引入?")
                            .arg(p->description)
                            .arg(p->id)
                            .arg(usersText(users)),
                        QuestionIcon::Warning))
        return;
    // Starts after the last question, so no transaction stays open while a dialog waits. It ties
    // the row and its script together: if the script cannot be written, the new type and
    // description are undone too.
    START_TRANSACTION();
    try {
        if (exists)
            WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("TYPE;DESCRIPTION"), QStringLiteral("ID"), key,
                       {Variant(p->type), Variant(p->description)}, 1);
        else
            WRITEVALUE(QStringLiteral("WG_MANAGER"), QStringLiteral("TYPE;DESCRIPTION;USERID"), QStringLiteral("ID"),
                       key, {Variant(p->type), Variant(p->description), Variant(QString())}, 3);
        WRITE_BLOB(writeScriptSql(p->id), p->script, BlobBytes);
        COMMIT_TRANSACTION();
    } catch (const Exception &) {
        try {
            ROLLBACK_TRANSACTION();
        } catch (const Exception &) {
            // The first failure is the one to show.
        }
        // Passes the failure on to guarded, which shows it and reloads the grid.
        throw;
    }
    Reload();
}

} // namespace quendix
