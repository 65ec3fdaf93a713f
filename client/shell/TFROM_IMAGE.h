#pragma once

#include <QDialog>
#include <QPixmap>

class QAction;
class QLabel;

namespace quendix {

// The goods picture window: a picture given by the caller, or the goods'
// picture fetched from the server's picture folder; may replace it.
class TFROM_IMAGE final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFROM_IMAGE)

public:
    TFROM_IMAGE(const QString &Code, int Editable, const QPixmap *Graphic, QWidget *parent = nullptr);

    // The picture's path in the server's picture folder.
    static QString ServerPath(const QString &Code);

    void LoadPicture();
    void SavePicture();

private:
    void showPicture(const QPixmap &Picture);

    QString m_code;
    QLabel *m_image;
    QAction *m_load;
    QAction *m_save;
};

void ShowCargoImage(const QString &Code, int Editable, const QPixmap *Graphic, QWidget *parent = nullptr);

} // namespace quendix
