#pragma once

#include <QObject>

#include <functional>

class QLabel;
class QTableView;
class QTableWidget;
class QWidget;

namespace quendix {

class QueryFilterModel;

// A one-row strip under or over a view (footer, filter row) keeps the
// view's column widths, order and scrolling.
void FollowHeader(QTableView &View, QTableWidget &Strip);
// Its columns again after the view's were rebuilt.
void SyncStrip(const QTableView &View, QTableWidget &Strip);

// The per-column filter of a result view: over the view a row with an
// editable choice per column (its list holds the column's values, a typed
// condition may use * % <> >= <= > <), under it the filter box with the
// filter in words and a button that clears it.
class QueryFilterBar final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QueryFilterBar)

public:
    // Changed runs after every change of the filter.
    QueryFilterBar(QTableView &View, QueryFilterModel &Filter, QWidget *Parent, std::function<void()> Changed);
    ~QueryFilterBar() override;

    QTableWidget *Row() const { return m_row; }
    QWidget *Box() const { return m_box; }
    void SetShown(bool On);
    // The editors again after the view's columns changed.
    void Rebuild();
    // A column's condition, as choosing or typing it in the row does.
    void SetFilter(int Column, const QString &Condition);
    void Clear();
    QString Text() const;

private:
    void apply();

    QTableView &m_view;
    QueryFilterModel &m_filter;
    std::function<void()> m_changed;
    QTableWidget *m_row = nullptr;
    QWidget *m_box = nullptr;
    QLabel *m_text = nullptr;
    bool m_shown = false;
};

} // namespace quendix
