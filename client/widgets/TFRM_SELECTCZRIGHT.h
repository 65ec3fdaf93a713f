#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace quendix {

// Picks one or several lines of a text list; name=value lines are shown as
// their value and returned as their name.
class TFRM_SELECTCZRIGHT final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SELECTCZRIGHT)

public:
    TFRM_SELECTCZRIGHT(const QString &Caption, const QStringList &All, const QStringList &Selected, bool Multi,
                       QWidget *parent = nullptr);
    ~TFRM_SELECTCZRIGHT() override;

    // The chosen lines' names (or whole lines), in list order.
    QStringList Chosen() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_multi;
    QListWidget *m_src = nullptr;
    QListWidget *m_check = nullptr;
};

// On confirm FALL_VALUE is replaced by the chosen entries and the result is
// true; on cancel it stays as it was.
bool GET_SELECT_LIST(const QString &FCAPTION, QStringList &FALL_VALUE, const QStringList &FSELECT_VALUE, bool FMULTI);

} // namespace quendix
