/*
 * Shows a block of text in a dialog closed with OK or cancel, and moves that text to and from
 * UTF-8 text files through the memo's context menu. ShowMemo() wraps the whole course: it fills
 * the memo, runs the dialog and hands the text back only on acceptance. Loading and saving work on
 * the memo alone, so a loaded file reaches the caller's string only when the dialog is accepted.
 */
#include "client/shell/TFRM_MEMO.h"

#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringConverter>
#include <QTextStream>
#include <QVBoxLayout>

namespace quendix {

namespace {

const QString kTextFilter = QStringLiteral("文本文件(*.txt)");

// Drops white space at the end only: "  ab " becomes "  ab", and a line of blanks becomes empty.
QString cutMemoTrailingBlanks(const QString &line)
{
    qsizetype n = line.size();
    while (n > 0 && line.at(n - 1).isSpace())
        --n;
    return line.left(n);
}

} // namespace

TFRM_MEMO::TFRM_MEMO(QWidget *parent)
    : QDialog(parent)
    , m_memo(new QPlainTextEdit(this))
    , m_ok(new QPushButton(QStringLiteral("确定"), this))
    , m_cancel(new QPushButton(QStringLiteral("取消"), this))
    , m_load(new QAction(QStringLiteral("装入文本文件..."), this))
    , m_save(new QAction(QStringLiteral("保存到文本文件..."), this))
{
    setObjectName(QStringLiteral("FRM_MEMO"));
    setWindowTitle(QStringLiteral("内容"));
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_ok->setObjectName(QStringLiteral("BTN_OK"));
    m_cancel->setObjectName(QStringLiteral("BTN_CANCEL"));
    // With this policy the memo's own actions form the menu in place of the standard edit menu, in
    // the order they are added.
    m_memo->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *selectAll = new QAction(QStringLiteral("全选"), this);
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_memo->addAction(selectAll);
    m_memo->addAction(m_load);
    m_memo->addAction(m_save);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_memo);
    layout->addLayout(buttons);
    resize(520, 380);

    connect(selectAll, &QAction::triggered, m_memo, &QPlainTextEdit::selectAll);
    connect(m_load, &QAction::triggered, this, &TFRM_MEMO::LoadTextFile);
    connect(m_save, &QAction::triggered, this, &TFRM_MEMO::SaveTextFile);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFRM_MEMO::HideFileItems()
{
    m_load->setVisible(false);
    m_save->setVisible(false);
}

void TFRM_MEMO::LoadTextFile()
{
    const auto name = Prompts().openFileName(QStringLiteral("请选择文本文件"), QString(), kTextFilter);
    if (!name)
        return;
    QFile file(*name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowError(QStringLiteral("不能打开文件“%1”：%2").arg(*name, file.errorString()));
        return;
    }
    // Joining puts a break between the lines but none after the last: a file with the lines a and
    // b, ending in a break, becomes a, break, b.
    QStringList lines;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd())
        lines << cutMemoTrailingBlanks(in.readLine());
    m_memo->setPlainText(lines.join(u'\n'));
}

void TFRM_MEMO::SaveTextFile()
{
    const auto name = Prompts().saveFileName(QStringLiteral("请输入文本文件名称"), QString(), kTextFilter);
    if (!name)
        return;
    QFile file(*name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        ShowError(QStringLiteral("不能写入文件“%1”：%2").arg(*name, file.errorString()));
        return;
    }
    // Adds the final line break that LoadTextFile() leaves out, so saving and loading again
    // doesn't gather empty lines; an empty memo writes one break.
    const QByteArray bytes = m_memo->toPlainText().toUtf8() + '\n';
    // Writing is buffered, so a full disk may show only at the flush; both results count.
    if (file.write(bytes) != bytes.size() || !file.flush())
        ShowError(QStringLiteral("不能写入文件“%1”：%2").arg(*name, file.errorString()));
}

bool ShowMemo(QString &Text, bool Editable, QWidget *parent)
{
    TFRM_MEMO w(parent);
    w.Memo()->setPlainText(Text);
    w.Memo()->setReadOnly(!Editable);
    if (w.exec() != QDialog::Accepted)
        return false;
    Text = w.Memo()->toPlainText();
    return true;
}

} // namespace quendix
