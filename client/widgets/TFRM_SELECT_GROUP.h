#pragma once

#include <QDialog>

class QButtonGroup;

namespace quendix {

class StringObjectList;

// One option of a radio group.
class TFRM_SELECT_GROUP final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFRM_SELECT_GROUP)

public:
    TFRM_SELECT_GROUP(const QString &Caption, const StringObjectList &Items, QWidget *parent = nullptr);
    ~TFRM_SELECT_GROUP() override;

    int ItemIndex() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QButtonGroup *m_group = nullptr;
};

// The chosen option's index, -1 when cancelled. The first line whose object
// is 1 starts selected, else the first line. An empty list fails with
// "调用选择窗体出错，没有项目！".
int SHOW_SELECT_GROUP(const QString &FCAPTION, const StringObjectList &FITEM_VALUE);

} // namespace quendix
