#pragma once

#include <QWidget>

class QLabel;

namespace quendix {

// The splash window shown while the client starts; the main window closes
// it once the login is done.
class TFROM_SAMPLE final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFROM_SAMPLE)

public:
    explicit TFROM_SAMPLE(QWidget *parent = nullptr);

private:
    QLabel *m_title;
    QLabel *m_computer;
    QLabel *m_company;
    QLabel *m_contact;
    QLabel *m_systems;
    QLabel *m_logo;
};

} // namespace quendix
