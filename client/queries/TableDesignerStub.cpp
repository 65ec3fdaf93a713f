// Stands in for the table designer until it is built.
#include "client/queries/TableDesigner.h"

#include "client/widgets/PromptService.h"

#include <QString>

void ShowTableDesigner(QWidget *)
{
    quendix::ShowMessage(QStringLiteral("对不起,数据库维护还不能使用"));
}
