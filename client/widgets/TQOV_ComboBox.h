#pragma once

#include <QComboBox>
#include <QStringList>

namespace quendix {

// A combo box whose items hold keys and show display texts: DISPLIST holds
// key=display lines, and each item shows the display text of the first line
// whose key equals the item (a line's key is its first character and the
// characters up to the next "="). An item without a line shows nothing;
// with an empty DISPLIST the items show themselves. currentText() is the key.
// Emptying the combo, by clear() or otherwise, also empties DISPLIST.
class TQOV_ComboBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQOV_ComboBox)
    // Scripts read and write the list as an array of lines.
    Q_PROPERTY(QStringList DISPLIST READ DISPLIST WRITE SetDISPLIST)

public:
    explicit TQOV_ComboBox(QWidget *parent = nullptr);

    const QStringList &DISPLIST() const { return m_displist; }
    void SetDISPLIST(const QStringList &List);

    // What item Index shows.
    QString DisplayText(int Index) const;

    // Wide enough for the longest display text, not for the keys.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void clearDisplistWhenEmpty();
    QSize fitToDisplay(QSize hint) const;

    QStringList m_displist;
};

} // namespace quendix
