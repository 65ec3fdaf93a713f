#pragma once

#include <QDialog>

class QLabel;

namespace quendix {

// The help window of a module: shows the module's help page (a report
// file of the help folder) through the report preview. While no report
// engine is installed it says where the page would be.
class TFrmHelp final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmHelp)

public:
    TFrmHelp(int Module, QWidget *parent = nullptr);

    int Module() const { return m_module; }
    // The help page file of the module in the user's data folder.
    static QString HelpFileName(int Module);

private:
    int m_module;
    QLabel *m_page;
};

// Opens the help window of Module modally; does nothing while one is open.
void ShowModuleHelp(int Module);

} // namespace quendix
