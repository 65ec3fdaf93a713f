/*
 * Builds the two-tab maintenance window and runs its actions against the server's database. A
 * button click passes through guarded, which turns an exception into a message. The four repairs
 * and the structure check start with preamble, while Shrink makes its own check and asks its own
 * question. Progress lines go through report into the memo. The version written by a structure
 * check is held for the whole process, so that preamble and DatabaseVersion see it although the
 * logon data still carry the old number.
 */
#include "client/shell/TFRM_UPDATEDATABASE.h"

#include "client/core/ClientTransport.h"
#include "client/core/DataSetRequests.h"
#include "client/core/RequestFunctions.h"
#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/shell/DatabaseRepairs.h"
#include "client/widgets/PromptService.h"
#include "foundation/ClientDataSet.h"
#include "foundation/Exception.h"
#include "foundation/ProgramVersion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

namespace quendix {

namespace {

// The database version a structure check of this process wrote, while the
// logon data still name the catalogue version it was raised to.
std::optional<uint16_t> &upgradedVersion()
{
    // Static, so the value outlives the window that wrote it and a window opened later in this
    // process still sees the raised version. It is empty until a structure check has written one.
    static std::optional<uint16_t> v;
    return v;
}

QPushButton *addButton(QWidget *parent, QLayout *layout, const char *name, const QString &caption,
                       const QString &hint = QString())
{
    // The parent widget owns the button and the layout only places it. The returned pointer lets
    // the caller connect the click.
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    layout->addWidget(b);
    return b;
}

// Counts 1024 * 1024 bytes to the megabyte and keeps two decimals: 1572864 bytes give "1.50MB".
QString megabytes(int64_t Bytes)
{
    return QString::number(double(Bytes) / (1024.0 * 1024.0), 'f', 2) + QStringLiteral("MB");
}

// The label starts empty; ReadDatabaseFiles gives it its text.
QLabel *addLabel(QWidget *parent, QLayout *layout, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    layout->addWidget(l);
    return l;
}

} // namespace

uint16_t TFRM_UPDATEDATABASE::CatalogueVersion()
{
    return CurrentTransport().connectionData().catalogueVersion;
}

uint16_t TFRM_UPDATEDATABASE::DatabaseVersion()
{
    const ConnectionData c = CurrentTransport().connectionData();
    // The remembered version counts only while the logon names the same catalogue version. Logon
    // data of catalogue 12 and database 11 give 12 once a check has written 12; if the connection
    // data later name catalogue 13, their own database version is used again.
    if (upgradedVersion() && *upgradedVersion() == c.catalogueVersion)
        return *upgradedVersion();
    return c.databaseVersion;
}

TFRM_UPDATEDATABASE::TFRM_UPDATEDATABASE(const TCustomQovFormClass &FormClass, bool UpdateMode, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
    , m_updateMode(UpdateMode)
{
    setObjectName(QStringLiteral("TFRM_UPDATEDATABASE"));
    setWindowTitle(QStringLiteral("数据库维护"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_pages);

    auto *status = new QWidget(m_pages);
    auto *sl = new QVBoxLayout(status);
    m_name = addLabel(status, sl, "lbName");
    m_file1 = addLabel(status, sl, "lbFile1");
    m_file2 = addLabel(status, sl, "lbFile2");
    m_size1 = addLabel(status, sl, "lbSize1");
    m_size2 = addLabel(status, sl, "lbSize2");
    sl->addWidget(new QLabel(QStringLiteral("    以上数据文件位置为程序服务器所在计算机的存放位置"), status));
    QPushButton *shrink = addButton(status, sl, "BitBtn5", QStringLiteral("压缩数据库"));
    sl->addStretch();
    m_pages->addTab(status, QStringLiteral("数据库状态"));

    auto *repairs = new QWidget(m_pages);
    auto *rl = new QHBoxLayout(repairs);
    m_memo = new QPlainTextEdit(repairs);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    rl->addWidget(m_memo, 1);
    auto *buttons = new QVBoxLayout;
    rl->addLayout(buttons);
    QPushButton *structure = addButton(repairs, buttons, "btBack", QStringLiteral("检查结构"),
                                       QStringLiteral("检查及修复数据库结构，这个功能属于重要升级。"));
    QPushButton *data = addButton(repairs, buttons, "BitBtn1", QStringLiteral("检查数据"),
                                  QStringLiteral("检查并且修复数据库中所有的单据、商品等资料信息"));
    QPushButton *stock = addButton(repairs, buttons, "BitBtn2", QStringLiteral("重新生成库存"),
                                   QStringLiteral("根据单据数据重新生成当前库存总帐"));
    QPushButton *partners = addButton(repairs, buttons, "BitBtn3", QStringLiteral("重新生成往来"),
                                      QStringLiteral("根据所有单据信息重新生成应收、应付总帐"));
    QPushButton *clean = addButton(repairs, buttons, "BitBtn4", QStringLiteral("清理"),
                                   QStringLiteral("将会检查系统中冗余数据并进行清理"));
    buttons->addStretch();
    m_pages->addTab(repairs, QStringLiteral("数据修复及检查"));

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    QPushButton *close = addButton(this, bottom, "btCancel", QStringLiteral("关闭"));
    layout->addLayout(bottom);

    // Each action runs inside guarded because Qt does not support exceptions leaving a slot, and
    // the actions throw to refuse a user or a version.
    connect(shrink, &QPushButton::clicked, this, [this] { guarded([this] { Shrink(); }); });
    connect(structure, &QPushButton::clicked, this, [this] { guarded([this] { CheckStructure(); }); });
    connect(data, &QPushButton::clicked, this, [this] { guarded([this] { CheckData(); }); });
    connect(stock, &QPushButton::clicked, this, [this] { guarded([this] { RegenerateStock(); }); });
    connect(partners, &QPushButton::clicked, this, [this] { guarded([this] { RegeneratePartners(); }); });
    connect(clean, &QPushButton::clicked, this, [this] { guarded([this] { CleanUp(); }); });
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    // Index 1 is the repair tab and 0 the status tab, in the order of the addTab calls above.
    // CheckStructure relies on the same order.
    m_pages->setCurrentIndex(m_updateMode ? 1 : 0);
}

TFRM_UPDATEDATABASE::~TFRM_UPDATEDATABASE() = default;

QString TFRM_UPDATEDATABASE::ReportText() const
{
    return m_memo->toPlainText();
}

// Lines pile up over the life of the window: no action clears the memo, so the reports of several
// repairs follow one another.
void TFRM_UPDATEDATABASE::report(const QString &Line)
{
    m_memo->appendPlainText(Line);
}

// A failure ends only the running action. The window stays open and whatever Action had reported
// before it threw remains in the memo.
void TFRM_UPDATEDATABASE::guarded(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const std::exception &e) {
        ShowApplicationException(e);
    }
}

// Fills the labels from a single query. With SizesOnly the name and location labels keep their
// text and only the two sizes and m_databaseBytes are renewed, which is what Shrink needs.
void TFRM_UPDATEDATABASE::ReadDatabaseFiles(bool SizesOnly)
{
    // The engine keeps no file per database and one log for all: the figures
    // are the company database's tables (those of its owner, with their
    // indexes) and the database as a whole, system tables included.
    ClientDataSet figures;
    // An aggregate without GROUP BY gives one row even when no table matches, so the fields can be
    // read without a check for an empty result; COALESCE turns the null sum of that case into 0.
    // Indexes need no relkind of their own, since pg_total_relation_size already adds a table's
    // indexes and TOAST data, and listing them too would count them twice.
    OPEN_DATASET(
        figures,
        QStringLiteral("SELECT COUNT(c.oid) AS TABLES, COALESCE(SUM(pg_total_relation_size(c.oid)), 0) AS TSIZE,"
                       " pg_database_size(current_database()) AS DSIZE"
                       " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                       " WHERE c.relkind IN ('r', 'm')"
                       " AND c.relowner = (SELECT datdba FROM pg_database WHERE datname = current_database())"
                       " AND n.nspname <> 'information_schema' AND left(n.nspname, 3) <> 'pg_'"));
    const QString name = CurrentTransport().connectionData().databaseName;
    if (!SizesOnly) {
        m_name->setText(QStringLiteral("数据库名称：") + name);
        m_file1->setText(QStringLiteral("数据文件1位置：数据库%1的%2张数据表及其索引")
                             .arg(name)
                             .arg(figures.FieldByName(u"TABLES").AsInteger()));
        m_file2->setText(QStringLiteral("数据文件2位置：数据库%1的全部文件（含系统表）").arg(name));
        m_file1->setToolTip(m_file1->text());
        m_file2->setToolTip(m_file2->text());
    }
    m_size1->setText(QStringLiteral("数据文件1大小：") + megabytes(figures.FieldByName(u"TSIZE").AsLargeInt()));
    m_size2->setText(QStringLiteral("数据文件2大小：") + megabytes(figures.FieldByName(u"DSIZE").AsLargeInt()));
    m_size1->setToolTip(m_size1->text());
    m_size2->setToolTip(m_size2->text());
    // Kept as a number because the label holds only rounded text; Shrink compares the value before
    // and after.
    m_databaseBytes = figures.FieldByName(u"DSIZE").AsLargeInt();
}

// There are two ways to stop an action here: a wrong user or version throws, so the caller's
// handler shows the reason, while declining the question returns false and ends quietly. Update
// mode lifts the user check but not the version check or the question.
bool TFRM_UPDATEDATABASE::preamble()
{
    if (Session().PUB_UserId != 1 && !m_updateMode)
        throw Exception(QStringLiteral("对不起,这个功能只能由系统管理员来执行"));
    // Only a database level with the catalogue or exactly one version behind may be worked on.
    // Catalogue 12 with database 11 gives 1 and passes; database 10 gives 2 and is refused, as is
    // a negative difference.
    const int difference = int(CatalogueVersion()) - int(DatabaseVersion());
    if (difference != 0 && difference != 1)
        throw Exception(QStringLiteral("对不起,您当前的数据库版本太旧.请先升级到") + QString::number(GetVersion() - 1)
                        + QStringLiteral("版本软件后再试"));
    return Prompts().question(QString(),
                              QStringLiteral("由于此次操作涉及到数据库的一致性,系统会试图以独占方式连接当前服务器中的数据库."
                                             "请其它连接站点尽快退出,否则可能不能执行此操作.如果其它站点退出的情况下还是不能执行"
                                             "则将程序服务器,数据库服务器所在计算机重新启动后再试."),
                              QuestionButtons::YesNo, PromptAnswer::No, QuestionIcon::Warning)
        == PromptAnswer::Yes;
}

// Returns false only when preamble was declined; a failure in any step leaves by exception, so
// true means that the synchronisation and the version update both went through.
bool TFRM_UPDATEDATABASE::CheckStructure()
{
    if (!preamble())
        return false;
    // Brings the memo to the front, since the method is public and may be called while the status
    // tab is showing.
    m_pages->setCurrentIndex(1);
    // The structure is synchronised before the version is written. If this throws, the database
    // keeps its old version number and the check can be run again.
    report(SYNC_DATABASE());
    const uint16_t catalogue = CatalogueVersion();
    if (catalogue != DatabaseVersion()) {
        // The stored version is written before the process remembers it, so a failed write leaves
        // DatabaseVersion at the old number. After success the two versions agree and a second
        // check skips this block.
        WRITEVALUE(QStringLiteral("VERSION"), QStringLiteral("VERSION"), QString(), {}, {Variant(int(catalogue))}, 1);
        upgradedVersion() = catalogue;
        report(QString());
        report(QStringLiteral("====================正在更新数据库版本信息================="));
        report(QStringLiteral("当前数据库版本已经升级到:") + QString::number(catalogue));
    }
    ShowMessage(QStringLiteral("检查完毕"));
    // In update mode the check is the whole purpose of the window, so its completion closes it
    // with mrOk. Otherwise the window stays open for further actions.
    if (m_updateMode)
        SetModalResult(mrOk);
    return true;
}

void TFRM_UPDATEDATABASE::CheckData()
{
    if (!preamble())
        return;
    // The callback captures this window, which is sound because the repairs object lives only for
    // this call. The closing message appears only if no repair threw.
    DatabaseRepairs repairs([this](const QString &l) { report(l); });
    repairs.CheckData();
    ShowMessage(QStringLiteral("检查并修复完毕"));
}

void TFRM_UPDATEDATABASE::RegenerateStock()
{
    if (!preamble())
        return;
    // The temporary lives to the end of the full expression, so it and its callback last through
    // the whole run.
    DatabaseRepairs([this](const QString &l) { report(l); }).RegenerateStock();
    ShowMessage(QStringLiteral("当前库存总帐中的数据已经重新生成"));
}

void TFRM_UPDATEDATABASE::RegeneratePartners()
{
    if (!preamble())
        return;
    DatabaseRepairs([this](const QString &l) { report(l); }).RegeneratePartners();
    ShowMessage(QStringLiteral("往来应收、应付总帐已经重新生成"));
}

void TFRM_UPDATEDATABASE::CleanUp()
{
    if (!preamble())
        return;
    DatabaseRepairs([this](const QString &l) { report(l); }).CleanUp();
    ShowMessage(QStringLiteral("清理完毕"));
}

// Does not use preamble: there is no version check, and user 1 is required even in update mode.
void TFRM_UPDATEDATABASE::Shrink()
{
    if (Session().PUB_UserId != 1)
        throw Exception(QStringLiteral("这个功能只能以系统管理员身份登录才能做"));
    if (!AskOkCancel(QStringLiteral("系统将会对您当前使用的数据库进行压缩，如果您的数据比较多这个过程可能需要很长时间。"
                                    "再有，在做这个操作的时候请检查是否有其它站点连接服务器，如果有请将其断开"),
                     QuestionIcon::Warning, PromptAnswer::Cancel))
        return;
    // Reads the size anew, because the database may have grown or shrunk since the window was
    // opened.
    ReadDatabaseFiles(true);
    // Copied out because the second reading below overwrites m_databaseBytes.
    const int64_t before = m_databaseBytes;
    SHRINK_LOG();
    ReadDatabaseFiles(true);
    // The two-argument form of arg fills both places in one pass. Sizes of 104857600 and 52428800
    // bytes are shown as 100.00MB and 50.00MB.
    ShowMessage(
        QStringLiteral("数据库压缩完毕：压缩前%1，压缩后%2").arg(megabytes(before), megabytes(m_databaseBytes)));
}

} // namespace quendix
