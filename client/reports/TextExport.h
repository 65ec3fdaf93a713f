#pragma once

#include "client/reports/ReportEngine.h"

#include <QString>

namespace quendix {

// Plain text for a dot-matrix printer: a grid of 10 characters to the inch
// and 6 lines to the inch, each text at the character and line nearest its
// place (Chinese characters take two columns), aligned in its width. Every
// page has exactly the lines its height holds, so a printer set to the
// format's page length stays on the perforation; lines end in CR LF.
void ExportText(const PreparedReport &Report, const QString &FileName);

// Columns Text takes on such a printer: two for a wide (East Asian)
// character, one for any other.
int TextColumns(const QString &Text);

} // namespace quendix
