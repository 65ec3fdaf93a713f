/*
 * Opens a small modal window whose buttons lead to the card type settings and to two discount
 * windows. The module class builds the window on the stack and runs it to its end inside Execute,
 * so nothing outlives the call.
 */
#include "client/retail/TFRM_LSJZ.h"

#include "client/retail/TFRM_VIPTYPE.h"
#include "client/retail/VipTypeDiscounts.h"
#include "client/widgets/PromptService.h"
#include "foundation/Exception.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace quendix {

QString TFRM_LSJZClass::GetDescription() const
{
    return QStringLiteral("零售后台控制");
}

int TFRM_LSJZClass::GetModuleId() const
{
    return 129;
}

void TFRM_LSJZClass::GetRightsList(StringObjectList &List) const
{
    List.Add(QStringLiteral("菜单及操作权限;零售后台管理"), 0);
}

bool TFRM_LSJZClass::Execute(const QStringList &Params) const
{
    TCustomQovFormClass::Execute(Params);
    TFRM_LSJZ window(*this);
    window.ShowModal();
    return false;
}

// Built on the first call and shared from then on; the language makes that first construction
// thread-safe.
const TFRM_LSJZClass &TFRM_LSJZClass::Instance()
{
    static const TFRM_LSJZClass c;
    return c;
}

TFRM_LSJZ::TFRM_LSJZ(const TFRM_LSJZClass &FormClass, QWidget *parent)
    : TCustomQovForm(FormClass, parent)
{
    setObjectName(QStringLiteral("TFRM_LSJZ"));
    setWindowTitle(QStringLiteral("零售后台控制"));
    SetTag(129);
    // Makes a button whose action runs inside a catch, since an exception must not leave a Qt
    // slot. The action is moved into the connection because it has to outlive this constructor.
    const auto button = [this](const char *Name, const char *Caption, std::function<void()> Action) {
        auto *b = new QPushButton(QString::fromUtf8(Caption), this);
        b->setObjectName(QString::fromLatin1(Name));
        connect(b, &QPushButton::clicked, this, [Action = std::move(Action)] {
            try {
                Action();
            } catch (const Exception &e) {
                ShowApplicationException(e);
            }
        });
        return b;
    };
    auto *members = new QGroupBox(QStringLiteral("会员"), this);
    (new QVBoxLayout(members))->addWidget(button("BTN_TYPES", "会员卡类型设置", [] { ShowVipTypeSet(); }));
    auto *plain = new QGroupBox(QStringLiteral("普通客户"), this);
    auto *plainLayout = new QVBoxLayout(plain);
    // Both discount windows of this group get -1 where a card type would stand, as these sales
    // have no card.
    plainLayout->addWidget(button("BTN_CATEGORY_DISCOUNTS", "分类折扣设置", [] { ShowVipTypeCategoryDiscount(-1); }));
    plainLayout->addWidget(button("BTN_GOODS_DISCOUNTS", "商品折扣设置", [] { ShowVipTypeGoodsDiscount(-1); }));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(members);
    layout->addWidget(plain);
    layout->addWidget(button("BTN_CLOSE", "关闭", [this] { close(); }));
}

TFRM_LSJZ::~TFRM_LSJZ() = default;

} // namespace quendix
