#pragma once

#include <QHeaderView>
#include <QString>

#include <vector>

namespace quendix {

// A horizontal header of two rows: bands over groups of columns. A band with
// sub-captions shows its caption on the upper row over its columns and each
// column's own caption below; a band without spans both rows. Hidden columns
// drop out of their band; a band with no visible column is not drawn.
class BandedHeaderView final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BandedHeaderView)
public:
    struct Band {
        QString caption;
        int first = 0; // logical sections first..last
        int last = 0;
        bool subCaptions = false;
    };

    explicit BandedHeaderView(QWidget *parent = nullptr);
    ~BandedHeaderView() override;

    void SetBands(std::vector<Band> Bands);
    const std::vector<Band> &Bands() const { return m_bands; }
    void SetBandCaption(int Band, const QString &Caption);
    // The band of a logical section, -1 for none.
    int BandOfSection(int Logical) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void paintSection(QPainter *Painter, const QRect &Rect, int Logical) const override;

private:
    bool twoRows() const;
    void drawCell(QPainter &Painter, const QRect &Rect, const QString &Text) const;

    std::vector<Band> m_bands;
};

} // namespace quendix
