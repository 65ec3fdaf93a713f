/*
 * Keeps a table of characters and their codes, loaded from a text file by the constructor, and
 * asks the user for a code through a modal window. Known looks only in the table. Ask shows the
 * window; a confirmed code goes into the table, is written to the file at once, and its first
 * letter comes back to the caller. The destructor writes the table once more.
 */
#include "client/shell/TfrmHZ2PY.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace quendix {

namespace {
Q_LOGGING_CATEGORY(lcHz2py, "quendix.shell.hz2py")
}

TfrmHZ2PY::TfrmHZ2PY(QString listFile, QWidget *parent)
    : QDialog(parent)
    , m_listFile(std::move(listFile))
{
    setObjectName(QStringLiteral("frmHZ2PY"));
    setWindowTitle(QStringLiteral("输入汉字编码"));
    m_characterLabel = new QLabel(this);
    m_characterLabel->setObjectName(QStringLiteral("lblHZ"));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("edCode"));
    m_ok = new QPushButton(QStringLiteral("确定 (&O)"), this);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    // Starts disabled because the field starts empty and textChanged comes only on a change.
    m_ok->setEnabled(false);
    auto *skip = new QPushButton(QStringLiteral("忽略 (&C)"), this);
    skip->setObjectName(QStringLiteral("btnCancel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("汉字："), m_characterLabel);
    auto *codeLabel = new QLabel(QStringLiteral("编码(&M)："), this);
    codeLabel->setBuddy(m_code);
    form->addRow(codeLabel, m_code);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(skip);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_code, &QLineEdit::textChanged, this, [this](const QString &text) { m_ok->setEnabled(!text.isEmpty()); });
    connect(m_ok, &QPushButton::clicked, this, &TfrmHZ2PY::confirm);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);

    QFile file(m_listFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qCWarning(lcHz2py) << "cannot read" << m_listFile << file.errorString();
            return;
        }
        // A later line for the same character replaces an earlier one, since insert overwrites.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString entry = line.trimmed();
            if (entry.size() < 2)
                continue;
            // A character outside the basic plane takes two UTF-16 units, so the key is cut by
            // width: "中zhong" gives the key "中" and the code "zhong". Blanks between the two are
            // trimmed away.
            const qsizetype width = entry.at(0).isHighSurrogate() ? 2 : 1;
            const QString code = entry.mid(width).trimmed();
            if (!code.isEmpty())
                m_codes.insert(entry.left(width), code);
        }
    }
}

TfrmHZ2PY::~TfrmHZ2PY()
{
    save();
}

QString TfrmHZ2PY::DefaultListFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/hz2py.dat");
}

std::optional<QString> TfrmHZ2PY::Known(const QString &character) const
{
    const auto it = m_codes.constFind(character);
    return it == m_codes.cend() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> TfrmHZ2PY::Ask(const QString &character)
{
    m_character = character;
    m_answer.clear();
    m_characterLabel->setText(character);
    m_code->clear();
    m_code->setFocus();
    // exec runs its own event loop, in which confirm fills m_answer before it accepts. Skipping
    // leaves the table as it was.
    if (exec() != Accepted)
        return std::nullopt;
    return m_answer;
}

void TfrmHZ2PY::confirm()
{
    // The button is enabled for blanks too, so the trimmed text is tested again; if nothing is
    // left, the window stays open.
    const QString code = m_code->text().trimmed();
    if (code.isEmpty())
        return;
    m_codes.insert(m_character, code);
    save();
    // For "zhong" the table keeps the whole code and the caller gets "z".
    m_answer = code.left(1);
    accept();
}

void TfrmHZ2PY::save() const
{
    if (!QDir().mkpath(QFileInfo(m_listFile).absolutePath())) {
        qCWarning(lcHz2py) << "cannot make the folder of" << m_listFile;
        return;
    }
    // QSaveFile replaces the list only in commit, so a failed write leaves the old file in place.
    QSaveFile file(m_listFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qCWarning(lcHz2py) << "cannot write" << m_listFile << file.errorString();
        return;
    }
    QStringList characters = m_codes.keys();
    // Hash keys come in no fixed order; sorting keeps the lines in the same order from save to
    // save.
    characters.sort();
    QByteArray text;
    // No separator is written, as the constructor finds the code by the character's width.
    for (const QString &c : characters)
        text.append((c + m_codes.value(c) + u'\n').toUtf8());
    if (file.write(text) != text.size() || !file.commit())
        qCWarning(lcHz2py) << "cannot write" << m_listFile << file.errorString();
}

} // namespace quendix
