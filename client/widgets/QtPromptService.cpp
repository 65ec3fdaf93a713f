/*
 * Answers the prompt calls with Qt's modal dialogs, placed over the window that is active at that
 * moment. A cancelled text, file or folder prompt comes back as nullopt. Only saving keeps
 * something between calls: the folder of the chosen file goes into the settings and is proposed
 * the next time a caller names no folder.
 */
#include "client/widgets/QtPromptService.h"

#include "client/core/SessionValues.h"
#include "foundation/Exception.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace quendix {

namespace {

const QString kSaveFolderKey = QStringLiteral("导出文件夹");

QWidget *parentWindow()
{
    // Null when none of the application's windows is active; the dialog then opens without a
    // parent.
    return QApplication::activeWindow();
}

QString titleOr(const QString &title)
{
    return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

QMessageBox::StandardButton buttonOf(PromptAnswer a)
{
    switch (a) {
    case PromptAnswer::Yes: return QMessageBox::Yes;
    case PromptAnswer::No: return QMessageBox::No;
    case PromptAnswer::Ok: return QMessageBox::Ok;
    case PromptAnswer::Cancel: return QMessageBox::Cancel;
    }
    // Reached only by a value outside the enum.
    return QMessageBox::Yes;
}

std::optional<QString> nameOrNone(const QString &name)
{
    // Qt's file dialogs report a cancel as an empty name. inputText cannot use this test, because
    // an empty text is a valid answer there.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

void QtPromptService::message(MessageKind kind, const QString &title, const QString &text)
{
    switch (kind) {
    case MessageKind::Information:
        QMessageBox::information(parentWindow(), titleOr(title), text);
        break;
    case MessageKind::Warning:
        QMessageBox::warning(parentWindow(), titleOr(title), text);
        break;
    case MessageKind::Error:
        QMessageBox::critical(parentWindow(), titleOr(title), text);
        break;
    }
}

PromptAnswer QtPromptService::question(const QString &title, const QString &text, QuestionButtons buttons,
                                       PromptAnswer defaultAnswer, QuestionIcon icon)
{
    // Yes and No are the starting set. YesNoCancel adds a button to it, while OkCancel replaces
    // it, so that no Yes or No remains.
    QMessageBox::StandardButtons set = QMessageBox::Yes | QMessageBox::No;
    if (buttons == QuestionButtons::YesNoCancel)
        set |= QMessageBox::Cancel;
    else if (buttons == QuestionButtons::OkCancel)
        set = QMessageBox::Ok | QMessageBox::Cancel;
    QMessageBox::Icon shown = QMessageBox::Question;
    if (icon == QuestionIcon::Information)
        shown = QMessageBox::Information;
    else if (icon == QuestionIcon::Warning)
        shown = QMessageBox::Warning;
    QMessageBox box(shown, titleOr(title), text, set, parentWindow());
    // The default has to be one of the box's own buttons: Yes on an OK/Cancel box matches none,
    // and the call marks nothing.
    box.setDefaultButton(buttonOf(defaultAnswer));
    box.exec();
    // Cancel has no case of its own. It takes the default branch to the last return, which gives
    // Cancel for both sets that contain that button.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Ok: return PromptAnswer::Ok;
    default: break;
    }
    // Escape or the window's close button: "no" on a yes/no box, else cancel.
    return buttons == QuestionButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
}

std::optional<QString> QtPromptService::inputText(const QString &title, const QString &label,
                                                  const QString &initial, bool password)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parentWindow(), titleOr(title), label,
                                               password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // The flag tells a cancel from an empty entry: OK on an empty field returns an empty string,
    // not nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPromptService::openFileName(const QString &title, const QString &dir, const QString &filter)
{
    return nameOrNone(QFileDialog::getOpenFileName(parentWindow(), titleOr(title), dir, filter));
}

QString QtPromptService::SaveStartFolder()
{
    const QString last = GetRegValue(kSaveFolderKey, Session().PUB_Dlfs);
    // The stored folder is checked at each use, since it may have been removed or renamed since
    // the last save.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    // A folder that does not exist would be proposed as the file's name.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void QtPromptService::RememberSaveFolder(const QString &File)
{
    try {
        // Only the folder is kept: for /home/u/out/a.txt the setting becomes /home/u/out.
        WriteRegValue(kSaveFolderKey, Session().PUB_Dlfs, QFileInfo(File).absolutePath());
    } catch (const Exception &) {
        // A settings file that takes nothing only loses the folder.
    }
}

std::optional<QString> QtPromptService::saveFileName(const QString &title, const QString &dir, const QString &filter)
{
    // A folder named by the caller wins over the remembered one.
    const std::optional<QString> name = nameOrNone(
        QFileDialog::getSaveFileName(parentWindow(), titleOr(title), dir.isEmpty() ? SaveStartFolder() : dir, filter));
    // The folder is remembered once a name is chosen, before the caller has written anything, and
    // also when the caller named the starting folder. A cancel leaves the setting as it was.
    if (name)
        RememberSaveFolder(*name);
    return name;
}

std::optional<QString> QtPromptService::folderName(const QString &title, const QString &dir)
{
    // Choosing a folder neither reads nor changes the remembered save folder; dir is passed on as
    // given.
    return nameOrNone(QFileDialog::getExistingDirectory(parentWindow(), titleOr(title), dir));
}

} // namespace quendix
