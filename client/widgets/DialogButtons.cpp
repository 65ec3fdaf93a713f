/*
 * Builds a dialog's confirm and cancel buttons, owned by the dialog, in a row that starts with a
 * stretch.
 */
#include "client/widgets/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace quendix {

ConfirmButtons MakeConfirmButtons(QDialog &Dialog, const QString &OkName, const QString &CancelName)
{
    ConfirmButtons b;
    b.ok = new QPushButton(QStringLiteral("确认"), &Dialog);
    b.ok->setObjectName(OkName);
    b.cancel = new QPushButton(QStringLiteral("取消"), &Dialog);
    b.cancel->setObjectName(CancelName);
    QObject::connect(b.cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
    // The row has no parent: the caller must add it to a layout, which then owns it.
    b.row = new QHBoxLayout;
    b.row->addStretch();
    b.row->addWidget(b.ok);
    b.row->addWidget(b.cancel);
    return b;
}

} // namespace quendix
