#pragma once

#include "client/queries/QueryDefinition.h"
#include "client/queries/QueryResultSets.h"

#include <QHeaderView>
#include <QStringList>

#include <vector>

namespace quendix {

class QueryGridModel;

// The header of the size grid: bands stacked in rows. The size column's band
// holds one row of size codes per layer over its size columns and "小计";
// the cross column's band the cross values; other columns span every row.
// Neighbouring sections with the same captions from the top share a cell.
class QueryBandedHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryBandedHeader)

public:
    explicit QueryBandedHeader(QWidget *Parent = nullptr);
    ~QueryBandedHeader() override;

    void SetShape(const SizeGridShape &Shape, const std::vector<QueryColumn> &Columns, const QueryGridModel &Model);
    // The captions of a logical section from the top row down.
    QStringList Captions(int Logical) const;
    int Rows() const { return m_rows; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    std::vector<QStringList> m_paths;
    int m_rows = 1;
};

} // namespace quendix
