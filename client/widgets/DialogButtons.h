#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace quendix {

// The "确认" and "取消" buttons at the foot of a dialog, right-aligned in
// Row. 取消 rejects the dialog; the caller connects 确认.
struct ConfirmButtons {
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    QHBoxLayout *row = nullptr;
};
ConfirmButtons MakeConfirmButtons(QDialog &Dialog, const QString &OkName, const QString &CancelName);

} // namespace quendix
