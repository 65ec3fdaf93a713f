#pragma once

#include <QDialog>

namespace quendix {

// What the copy question of grid pasting answers: "是" copies every record,
// "否" cancels, "高级" asks for the field choice.
enum class CopyRecordsAnswer { Confirm, Cancel, No };

class TFRM_COPY final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_COPY)

public:
    explicit TFRM_COPY(const QString &Question, QWidget *parent = nullptr);

    CopyRecordsAnswer Answer() const { return m_answer; }

private:
    CopyRecordsAnswer m_answer = CopyRecordsAnswer::Cancel;
};

// Shows the question modally; an empty Question gives the default text.
CopyRecordsAnswer AskCopyRecords(const QString &Question);

} // namespace quendix
