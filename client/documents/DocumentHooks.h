#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QTableView;

namespace quendix {

class ClientDataSet;

// What the document windows call in parts of the client built elsewhere:
// the report engine, the colour-by-size matrix, the line price dialog and
// the goods card. All are set by default; a hook
// left empty makes the window refuse the step with a message saying it is
// not available yet.
struct PrintRequest {
    int printId = 0;
    std::vector<ClientDataSet *> dataSets;
    QStringList names; // the datasets' component names, as reports see them
    QStringList titles; // accepted and not used by the report
    // A layout kept by the window, with the format it was read from; else
    // the stored format's.
    const QByteArray *layout = nullptr;
    QString formatName;
    bool isSystem = false;
};

struct DocumentHooks {
    // Prints with the remembered or first stored format of the print id.
    std::function<void(const PrintRequest &)> printWithFormat;
    // The colour-by-size matrix over the lines; the lines it writes pass the
    // window's line rules for the field it set (Rules(Lines, "ID"), "QUANTITY").
    std::function<void(ClientDataSet &Lines, bool ReadOnly,
                       const std::function<void(ClientDataSet &, const QString &Field)> &Rules)>
        colourSizeMatrix;
    // The price dialog over the line grid.
    std::function<void(QTableView *Grid, ClientDataSet &Lines)> lineDiscount;
    // The goods card in browse mode.
    std::function<void(const QString &Id)> goodsCard;
};

DocumentHooks &CurrentDocumentHooks();
void SetDocumentHooks(DocumentHooks Hooks);

// The print entry of every document window: without the system right 3
// "对不起，您没有打印的权限", otherwise the print hook.
void PrintWithFormat(const PrintRequest &Request);

} // namespace quendix
