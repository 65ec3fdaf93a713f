/*
 * Shows one picture in a modal window and, where editing is allowed, replaces it on the server or
 * saves it to disk. The constructor chooses the source: a pixmap handed in wins, otherwise a
 * non-empty code is turned into a server path, downloaded into a temporary folder and decoded.
 * ServerPath names the file for download and upload alike, so a replaced picture is found again
 * under the same code.
 */
#include "client/shell/TFROM_IMAGE.h"

#include "client/core/FileRequests.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"
#include "foundation/TextRoutines.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace quendix {

TFROM_IMAGE::TFROM_IMAGE(const QString &Code, int Editable, const QPixmap *Graphic, QWidget *parent)
    : QDialog(parent)
    , m_code(Code)
    , m_image(new QLabel(this))
    , m_load(new QAction(QStringLiteral("装入..."), this))
    , m_save(new QAction(QStringLiteral("另存..."), this))
{
    setObjectName(QStringLiteral("FROM_IMAGE"));
    setWindowTitle(QStringLiteral("图片"));
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(200, 150);
    m_image->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_image->addAction(m_load);
    m_image->addAction(m_save);
    // Only the exact value 1 offers the menu entries; with 0 or 2 the picture can be neither
    // replaced nor saved.
    m_load->setVisible(Editable == 1);
    m_save->setVisible(Editable == 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_image);
    connect(m_load, &QAction::triggered, this, &TFROM_IMAGE::LoadPicture);
    connect(m_save, &QAction::triggered, this, &TFROM_IMAGE::SavePicture);

    if (Graphic) {
        showPicture(*Graphic); // a copy: the caller's picture stays the caller's
    } else if (!Code.isEmpty()) {
        try {
            // The folder and the downloaded file vanish when this block ends; by then the pixmap
            // holds the decoded picture.
            QTemporaryDir temp;
            if (!temp.isValid())
                throw Exception(temp.errorString());
            const QString local = temp.filePath(TextToHex(Code) + QStringLiteral(".JPG"));
            DOWNLOAD_FILE(ServerPath(Code), local);
            QPixmap picture;
            if (!picture.load(local))
                throw Exception(QStringLiteral("装入图片时出错"));
            showPicture(picture);
        } catch (const std::exception &) {
            ShowError(QStringLiteral("装入图片时出错"));
        }
    }
}

QString TFROM_IMAGE::ServerPath(const QString &Code)
{
    return QStringLiteral("{IMAGE}\\") + TextToHex(Code) + QStringLiteral(".JPG");
}

void TFROM_IMAGE::showPicture(const QPixmap &Picture)
{
    m_image->setPixmap(Picture);
    m_image->resize(Picture.size());
    adjustSize();
}

void TFROM_IMAGE::LoadPicture()
{
    const auto name = Prompts().openFileName(QString(), QString(), QStringLiteral("All (*.jpg *.jpeg)"));
    if (!name)
        return;
    QPixmap picture;
    // Decoding comes before the upload, so a file that is no readable picture does not reach the
    // server. The label changes last, after the upload has succeeded, and a failed upload leaves
    // the old picture on show.
    if (!picture.load(*name)) {
        ShowError(QStringLiteral("装入图片时出错"));
        return;
    }
    try {
        UPLOAD_FILE(ServerPath(m_code), *name);
    } catch (const Exception &e) {
        ShowApplicationException(e);
        return;
    }
    showPicture(picture);
}

void TFROM_IMAGE::SavePicture()
{
    const QPixmap picture = m_image->pixmap();
    if (picture.isNull())
        return;
    const auto name = Prompts().saveFileName(QString(), QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    // No format is passed, so QPixmap takes it from the suffix of the chosen name.
    if (name && !picture.save(*name))
        ShowError(QStringLiteral("不能保存图片“%1”").arg(*name));
}

void ShowCargoImage(const QString &Code, int Editable, const QPixmap *Graphic, QWidget *parent)
{
    TFROM_IMAGE w(Code, Editable, Graphic, parent);
    w.exec();
}

} // namespace quendix
