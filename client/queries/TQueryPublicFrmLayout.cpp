/*
 * Moves column order, widths and hidden flags between a grid's header, the per-level map m_layouts
 * and an INI file. captureLayout reads the header into the map and applyLayout puts the map back;
 * saving captures first and then writes, restoring captures first and then lays the file's values
 * over it. Entries are keyed by upper-case field name, so they still fit when columns are created
 * in another order.
 */
#include "client/queries/TQueryPublicFrm.h"

#include "client/queries/QueryGridModel.h"
#include "foundation/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QTableView>

#include <algorithm>
#include <utility>
#include <vector>

// The query window's column layouts: kept per level while it is open, saved
// to and restored from the query's layout file.

namespace quendix {

QString TQueryPublicFrm::LayoutFile() const
{
    return GetWindowsDir() + QStringLiteral("/QUERY_GRIDSET/%1.INI").arg(m_query->Definition().QueryNo);
}

void TQueryPublicFrm::captureLayout(Level L)
{
    const LevelView &v = m_views[L];
    QHeaderView *header = v.view->horizontalHeader();
    // A header without columns keeps the layout stored earlier instead of replacing it with an
    // empty one.
    if (header->count() == 0)
        return;
    QHash<QString, FieldLayout> layout;
    for (int logical = 0; logical < header->count(); ++logical) {
        const QString field = v.look->FieldOfColumn(logical);
        if (!field.isEmpty())
            layout.insert(
                field.toUpper(),
                {header->visualIndex(logical), header->sectionSize(logical), header->isSectionHidden(logical)});
    }
    m_layouts[L] = layout;
}

void TQueryPublicFrm::applyLayout(Level L)
{
    LevelView &v = m_views[L];
    QHeaderView *header = v.view->horizontalHeader();
    // Positions in ascending order, so each move lands where it was kept.
    std::vector<std::pair<int, int>> moves;
    for (int logical = 0; logical < header->count(); ++logical) {
        const auto it = m_layouts[L].constFind(v.look->FieldOfColumn(logical).toUpper());
        if (it == m_layouts[L].constEnd())
            continue;
        moves.emplace_back(it->visual, logical);
        // Qt reports size 0 for a hidden section, so a column captured while hidden has width 0
        // and keeps its present width.
        if (it->width > 0)
            v.view->setColumnWidth(logical, it->width);
        header->setSectionHidden(logical, it->hidden);
    }
    std::sort(moves.begin(), moves.end());
    for (const auto &[visual, logical] : moves) {
        // moveSection takes visual positions, and each move shifts others, so the source is looked
        // up anew every time. With B,A,C on screen and A=0, B=1 kept, moving A to 0 gives A,B,C
        // and B already stands at 1. Positions past the last column are skipped.
        if (visual >= 0 && visual < header->count())
            header->moveSection(header->visualIndex(logical), visual);
    }
}

void TQueryPublicFrm::saveLayout()
{
    if (!QDir().mkpath(GetWindowsDir() + QStringLiteral("/QUERY_GRIDSET")))
        return;
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    // Drops the keys of fields that an earlier save wrote and the grid no longer has.
    ini.clear();
    const auto save = [&](Level L, const QString &Prefix) {
        captureLayout(L);
        for (auto it = m_layouts[L].constBegin(); it != m_layouts[L].constEnd(); ++it) {
            ini.setValue(Prefix + QStringLiteral("FIELDLIST/") + it.key(), it.key());
            ini.setValue(Prefix + QStringLiteral("FIELDINDEX/") + it.key(), it->visual);
            ini.setValue(Prefix + QStringLiteral("FIELDWIDTH/") + it.key(), it->width);
            ini.setValue(Prefix + QStringLiteral("FIELDVISIBLE/") + it.key(), !it->hidden);
        }
    };
    save(DetailLevel, QString());
    if (HasLevels())
        save(DataLevel, QStringLiteral("Item"));
    ini.sync();
}

void TQueryPublicFrm::restoreLayout(Level L, const QString &Prefix)
{
    if (!QFile::exists(LayoutFile()))
        return;
    QSettings ini(LayoutFile(), QSettings::IniFormat);
    ini.beginGroup(Prefix + QStringLiteral("FIELDLIST"));
    const QStringList fields = ini.childKeys();
    ini.endGroup();
    // The current state supplies the fallback for a key the file lacks. A field the file names but
    // the grid does not is harmless: applyLayout looks up by the grid's own columns.
    captureLayout(L);
    for (const QString &field : fields) {
        FieldLayout &f = m_layouts[L][field.toUpper()];
        f.visual = ini.value(Prefix + QStringLiteral("FIELDINDEX/") + field, f.visual).toInt();
        f.width = ini.value(Prefix + QStringLiteral("FIELDWIDTH/") + field, f.width).toInt();
        f.hidden = !ini.value(Prefix + QStringLiteral("FIELDVISIBLE/") + field, !f.hidden).toBool();
    }
    applyLayout(L);
}

// Works on the open window; the layout file is left as it is.
void TQueryPublicFrm::RestoreDefaultLayout()
{
    for (auto &layout : m_layouts)
        layout.clear();
    for (LevelView &v : m_views) {
        QHeaderView *header = v.view->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            header->setSectionHidden(c, false);
    }
    setUpColumns(false);
}

} // namespace quendix
