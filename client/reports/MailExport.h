#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// Writes the report as a PDF named after Title into the temporary folder
// and opens a new message of the desktop's mail program with it attached
// (xdg-email). Returns the attachment. Throws quendix::Exception when
// xdg-email is missing, no mail program is set up or it fails.
QString MailReport(const PreparedReport &Report, const QString &Title);

} // namespace quendix
