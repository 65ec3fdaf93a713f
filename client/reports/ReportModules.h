#pragma once

#include "client/reports/ReportFormat.h"

#include <QByteArray>
#include <QString>

class QWidget;

namespace quendix {

// Points the shell's report hook (plug-in reports, help pages) at the
// preview of this library and registers the plug-in manager (module 285).
// The program blocks call it at start.
void registerReportModules();

// Shows a report definition in the preview. With FileName it is that help
// page, under the caption "帮助": an empty definition shows the built-in
// page, and "设计" saves the designed page to FileName.
void ShowReportDefinition(const QByteArray &Definition, const QString &FileName, QWidget *Parent);

// The help page shown when a module has no help file of its own.
ReportFormat HelpPageFormat(const QString &FileName);

} // namespace quendix
