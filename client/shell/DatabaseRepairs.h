#pragma once

#include <QSet>
#include <QString>

#include <functional>

namespace quendix {

// The repair actions of the database maintenance window as requests to the
// server: each statement that repairs rows is counted by the server and a
// report line written when it changed something. Steps over a table the
// user database does not hold are passed over, so a database built from a
// smaller catalogue can still be checked; a step names its tables, or
// "TABLE.COLUMN" where it needs particular columns. A failing request ends the action
// with its error (statements already run stay run), except the type repairs,
// which report their failure and go on.
class DatabaseRepairs
{
public:
    using ReportLine = std::function<void(const QString &)>;

    explicit DatabaseRepairs(ReportLine report);

    void CheckData();
    void RegenerateStock();
    void RegeneratePartners();
    void CleanUp();

    // The rows a data-modifying statement changed, counted by the server.
    static int CountedChange(const QString &Statement);

private:
    bool has(std::initializer_list<const char *> tables) const;
    void line(const QString &text) const { m_report(text); }
    void separator() const;
    // Runs Statement when its tables exist; reports Prefix n Suffix when n > 0.
    int repair(std::initializer_list<const char *> tables, const QString &Statement, const QString &Prefix,
               const QString &Suffix);
    int count(std::initializer_list<const char *> tables, const QString &CountSql);

    void supplierRows();
    void typeRepairs();
    void personRepairs();
    void headerTotals();
    int stockTakingTotals();
    void treeRoots();
    void orphans();
    void missingGoods();

    ReportLine m_report;
    QSet<QString> m_tables;
};

} // namespace quendix
