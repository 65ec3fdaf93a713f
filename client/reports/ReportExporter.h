#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace quendix {

// One export filter of the preview: a name for the list, the file type it
// writes and the writing itself. Export throws quendix::Exception naming
// the file on failure and returns the files written.
class ReportExporter
{
public:
    virtual ~ReportExporter() = default;
    ReportExporter(const ReportExporter &) = delete;
    ReportExporter &operator=(const ReportExporter &) = delete;

    QString Description() const { return m_description; }
    // Empty for a filter that writes no file of the user's (e-mail).
    QString Extension() const { return m_extension; }
    // The save dialog's filter, Qt form.
    QString FileFilter() const;

    virtual QStringList Export(const PreparedReport &Report, const QString &FileName, const QString &Title) const = 0;

protected:
    ReportExporter(QString Description, QString Extension)
        : m_description(std::move(Description))
        , m_extension(std::move(Extension))
    {
    }

private:
    QString m_description;
    QString m_extension;
};

// The filters the preview offers, in its list's order.
const std::vector<std::unique_ptr<ReportExporter>> &ReportExporters();

} // namespace quendix
