#pragma once

#include "client/widgets/TCustomQovForm.h"

class QCheckBox;
class QPushButton;

namespace quendix {

class QueryDesignGrid;

// The query designer's window: the queries of the application code on the
// left, the current query's result columns and conditions on the right, and
// the buttons for its SQL text, its open script, a test run and the
// database maintenance. Every post and delete goes to the catalogue at once;
// a query's number change and its deletion take its columns and conditions
// with it in the same request.
class TQueryToolFrm final : public TCustomQovForm
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQueryToolFrm)

public:
    explicit TQueryToolFrm(const TCustomQovFormClass &FormClass, QWidget *parent = nullptr);
    ~TQueryToolFrm() override;

    // Loads the queries (and the first one's columns and conditions).
    void Load();

    QueryDesignGrid &Queries() const { return *m_queries; }
    QueryDesignGrid &Columns() const { return *m_columns; }
    QueryDesignGrid &Conditions() const { return *m_conditions; }

    // The commands of the buttons.
    void EditQuerySql();
    void EditOpenScript();
    void TestQuery();
    void MaintainDatabase();

    bool canClose() override;

private:
    // The number of the current query as the catalogue has it; 0 for none
    // (no rows, or a new row not yet stored).
    int storedQueryNo() const;
    // Reloads the columns and conditions when the current query changed.
    void followQuery(bool Always = false);
    void sortClicked();
    // Posts a pending header edit; the stored number, 0 when there is none.
    int postedQueryNo();

    QueryDesignGrid *m_queries = nullptr;
    QueryDesignGrid *m_columns = nullptr;
    QueryDesignGrid *m_conditions = nullptr;
    QCheckBox *m_sort = nullptr;
    int m_childrenOf = -1;
};

} // namespace quendix
