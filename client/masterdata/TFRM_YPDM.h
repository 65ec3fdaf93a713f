#pragma once

#include <QDialog>
#include <QStringList>

class QTableWidget;

namespace quendix {

// The extra codes of one goods item, one a row, at most 100 rows.
// "确认" replaces the stored codes, "取消" leaves them.
class TFRM_YPDM final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_YPDM)

public:
    static constexpr int MaxRows = 100;

    TFRM_YPDM(const QString &GoodsId, QWidget *parent = nullptr);
    ~TFRM_YPDM() override;

    QTableWidget *Grid() const { return m_grid; }
    // The codes of the goods item, read again.
    void LoadCodes();
    // The grid's texts, first row to last.
    QStringList Codes() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void confirm();
    void addRow();

    QString m_goodsId;
    QTableWidget *m_grid;
};

// Replaces the extra codes of GoodsId by Codes in one transaction: of texts
// equal but for letter case only the first is kept, and the text at kept
// position j, unless blank, is stored with ZDLX 100 + j. A failure leaves
// the stored codes as they were and throws.
void SaveCargoAppendCodes(const QString &GoodsId, const QStringList &Codes);

// Shows the extra codes of GoodsId and stores them when confirmed.
void EditCargoAppend(const QString &GoodsId);

} // namespace quendix
