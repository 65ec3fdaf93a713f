#pragma once

#include <QDialog>

#include <cstdint>

class QGridLayout;
class QLabel;

namespace quendix {

// The about box: program and database identity and state, and the maker's
// contact texts.
class TAboutBox1 final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAboutBox1)

public:
    // Reads what it shows from the server; a server error passes on.
    explicit TAboutBox1(QWidget *parent = nullptr);

    // The value of the row with that caption ("" when there is none).
    QString RowText(const QString &Caption) const;
    // Bytes / 1024 / 1024 with two decimals and "MB".
    static QString SizeText(int64_t Bytes);
    // A version number / 1000 with three decimals.
    static QString VersionText(int Version);

private:
    QLabel *addRow(const QString &Caption, const QString &Value);
    QGridLayout *m_grid;
};

} // namespace quendix
