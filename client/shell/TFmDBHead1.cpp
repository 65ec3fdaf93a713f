#include "client/shell/TFmDBHead1.h"

#include "client/core/ClientSettings.h"
#include "client/core/DataSetRequests.h"
#include "client/core/SessionValues.h"
#include "client/shell/ButtonGlyphs.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/ModuleRights.h"
#include "client/widgets/TCustomQovForm.h"
#include "foundation/Field.h"
#include "foundation/SettingsFile.h"
#include "foundation/TextRoutines.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeWidget>

namespace quendix {

namespace {

TFmDBHead1 *g_instance = nullptr;

// Where a node keeps its box state (0..3); Qt::UserRole holds its data.
constexpr int kStateRole = Qt::UserRole + 100;

bool haveWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// The desktop's own style, taken before the first skin; Fusion where the
// desktop names none and Qt falls back to its old Windows look.
const QString &platformStyleName()
{
    static const QString name = [] {
        const QString started = QApplication::style()->name();
        return started.isEmpty() || started.compare(QStringLiteral("Windows"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("Fusion")
            : started;
    }();
    return name;
}

QStyle *platformStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(platformStyleName());
        if (style)
            style->setParent(qApp);
    }
    return style;
}

bool skinActive()
{
    return QApplication::style()->name().compare(platformStyleName(), Qt::CaseInsensitive) != 0;
}

// A widget inside a window of a class that is never skinned.
bool inUnskinnedForm(const QWidget *Widget)
{
    for (const QWidget *w = Widget; w; w = w->parentWidget()) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        name = name.mid(name.lastIndexOf(u':') + 1);
        if (!TFmDBHead1::FormIsSkinned(name))
            return true;
    }
    return false;
}

// An application filter sees a key press once for every widget it is
// offered to on its way up; the first of them is the one Qt sends it to.
bool firstKeyReceiver(const QObject *Watched)
{
    const QWidget *target = QWidget::keyboardGrabber();
    if (!target) {
        if (const QWidget *popup = QApplication::activePopupWidget())
            target = popup->focusWidget() ? popup->focusWidget() : popup;
    }
    if (!target)
        target = QApplication::focusWidget();
    if (target)
        return Watched == target;
    // Without a focus widget the window itself gets the key.
    const auto *w = qobject_cast<const QWidget *>(Watched);
    return w && w->isWindow();
}

// The mouse-down handler of a check-box tree.
class NodeCheckClicks final : public QObject
{
public:
    static constexpr const char *Name = "quendix_NodeCheckClicks";

    NodeCheckClicks(QTreeWidget *Tree, TFmDBHead1::NodeCheckHandler Handler)
        : QObject(Tree)
        , m_tree(Tree)
        , m_viewport(Tree->viewport())
        , m_handler(Handler)
    {
        setObjectName(QLatin1String(Name));
        m_viewport->installEventFilter(this);
    }
    void setHandler(TFmDBHead1::NodeCheckHandler Handler) { m_handler = Handler; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // The viewport is kept from the start: while the tree is destroyed it
        // still gets events, and the tree can no longer be asked for it.
        if ((Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick)
            && Watched == m_viewport) {
            const auto *mouse = static_cast<QMouseEvent *>(Event);
            const QPoint at = mouse->position().toPoint();
            if (mouse->button() == Qt::LeftButton) {
                QTreeWidgetItem *node = m_tree->itemAt(at);
                if (node && TFmDBHead1::NodeCheckRect(m_tree, node).contains(at))
                    m_handler(node);
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    QTreeWidget *m_tree;
    QWidget *m_viewport;
    TFmDBHead1::NodeCheckHandler m_handler;
};

} // namespace

TFmDBHead1 *FmDBHead1()
{
    return g_instance;
}

TFmDBHead1::TFmDBHead1(QObject *parent)
    : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
    m_images = ButtonGlyphs();
    m_skinIndex = StoredSkinIndex();
    ApplySkin(m_skinIndex);
    g_instance = this;
}

TFmDBHead1::~TFmDBHead1()
{
    if (g_instance == this) {
        g_instance = nullptr;
        CloseUserRights();
    }
}

void TFmDBHead1::LoadRights(int RightsUserId)
{
    LoadUserRights(RightsUserId);
}

void TFmDBHead1::CloseRights()
{
    CloseUserRights();
}

int TFmDBHead1::StoredSkinIndex()
{
    return ClientSettings(Session().PUB_Dlfs).Skin();
}

QStringList TFmDBHead1::SkinNames()
{
    // 0 is the desktop's own style, then the other styles of this Qt.
    QStringList names{platformStyleName()};
    for (const QString &key : QStyleFactory::keys()) {
        if (!names.contains(key, Qt::CaseInsensitive))
            names << key;
    }
    return names;
}

void TFmDBHead1::ApplySkin(int Index)
{
    if (!haveWidgets())
        return;
    const QString platform = platformStyleName();
    const QStringList skins = SkinNames();
    const QString wanted = Index >= 0 && Index < skins.size() ? skins.at(Index) : platform;
    if (QApplication::style()->name().compare(wanted, Qt::CaseInsensitive) != 0)
        QApplication::setStyle(wanted);
}

bool TFmDBHead1::FormIsSkinned(const QString &FormClassName)
{
    static const QStringList plain = {QStringLiteral("TQOV_DesignForm"), QStringLiteral("TfrxDesignerForm"),
                                      QStringLiteral("TDglStylerManager"), QStringLiteral("TDlgACStyleEditorBase"),
                                      QStringLiteral("TTwoCDTFrm"), QStringLiteral("TfrmWaiting")};
    return !plain.contains(FormClassName);
}

QStringList TFmDBHead1::ExportFormats()
{
    return {QStringLiteral("PDF"), QStringLiteral("HTML"), QStringLiteral("XLS"), QStringLiteral("XML"),
            QStringLiteral("RTF"), QStringLiteral("BMP"), QStringLiteral("JPEG"), QStringLiteral("TIFF"),
            QStringLiteral("GIF"), QStringLiteral("TXT"), QStringLiteral("CSV"), QStringLiteral("MAIL"),
            QStringLiteral("ODS"), QStringLiteral("ODT")};
}

QWidget *TFmDBHead1::ActiveForm()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<TCustomQovForm *>(w))
            return w;
    }
    QWidget *top = QApplication::activeWindow();
    if (!top)
        return nullptr;
    if (auto *area = top->findChild<QMdiArea *>()) {
        if (QMdiSubWindow *sub = area->activeSubWindow(); sub && sub->widget())
            return sub->widget();
    }
    return top;
}

int TFmDBHead1::ModuleNoOf(const QWidget *Form)
{
    if (const auto *form = qobject_cast<const TCustomQovForm *>(Form))
        return form->Tag();
    return 0;
}

bool TFmDBHead1::eventFilter(QObject *Watched, QEvent *Event)
{
    // A widget is polished once before it is first shown: the moment to
    // keep an unskinned form's widgets on the platform style.
    if (Event->type() == QEvent::Polish && Watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(Watched);
        if (skinActive() && inUnskinnedForm(w)) {
            if (QStyle *plain = platformStyle(); plain && w->style() != plain)
                w->setStyle(plain);
        }
    }
    // Only key presses are looked at, each once; none is consumed.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType() && firstKeyReceiver(Watched)) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
        if (ctrl && key->key() == Qt::Key_F12 && m_runtimeParams) {
            // After the key has gone its way: a dialog opened on the way
            // moves the focus, and the key's next stop would count as first.
            QPointer<QWidget> form = ActiveForm();
            const int module = ModuleNoOf(form);
            QTimer::singleShot(0, this, [this, form, module] {
                if (m_runtimeParams)
                    m_runtimeParams(form, module);
            });
        } else if (!ctrl && key->key() == Qt::Key_F1 && m_help) {
            QWidget *form = ActiveForm();
            m_help(form, ModuleNoOf(form));
        }
    }
    return QObject::eventFilter(Watched, Event);
}

QString TFmDBHead1::GetLineColumnText(ClientDataSet &Record, const QString &FieldName, const QStringList &LookupItems,
                                      const QString &DisplayFormat)
{
    if (FieldName.compare(u"UNITNAME", Qt::CaseInsensitive) == 0) {
        const Field *tax = Record.FindField(u"Unit_Tax");
        return Record.FieldByName(FieldName).AsString() + QStringLiteral(" 1ｘ") + (tax ? tax->AsString() : QString());
    }
    if (FieldName.compare(u"LSJE", Qt::CaseInsensitive) == 0) {
        const Field *price = Record.FindField(u"Ls_Price");
        const Field *quantity = Record.FindField(u"Quantity");
        const Decimal amount = (price ? price->AsDecimal() : Decimal()) * (quantity ? quantity->AsDecimal() : Decimal());
        return DisplayFormat.isEmpty() ? amount.toString() : FormatDecimal(amount, DisplayFormat);
    }
    const Field &field = Record.FieldByName(FieldName);
    if (!LookupItems.isEmpty()) {
        const QString code = field.AsString();
        for (const QString &line : LookupItems) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq >= 0 && line.left(eq) == code)
                return line.mid(eq + 1);
        }
        return QString();
    }
    return field.DisplayText();
}

int TFmDBHead1::GetNodeCheckState(const QTreeWidgetItem *Node)
{
    if (!Node)
        return 0;
    const int state = Node->data(0, kStateRole).toInt();
    return state < 0 ? 0 : state;
}

void TFmDBHead1::SetNodeCheckState(QTreeWidgetItem *Node, int State)
{
    if (!Node || !Node->treeWidget())
        return;
    // The box shows the stored state; only the click handlers change it.
    Node->setFlags(Node->flags() & ~Qt::ItemIsUserCheckable);
    Node->setData(0, kStateRole, State);
    switch (State) {
    case 1:
        Node->setCheckState(0, Qt::Unchecked);
        break;
    case 2:
        Node->setCheckState(0, Qt::Checked);
        break;
    case 3:
        Node->setCheckState(0, Qt::PartiallyChecked);
        break;
    default:
        Node->setData(0, Qt::CheckStateRole, QVariant());
        break;
    }
}

void TFmDBHead1::SetSubtreeCheckState(QTreeWidgetItem *Node, int State)
{
    if (!Node)
        return;
    SetNodeCheckState(Node, State);
    if (State != 1 && State != 2)
        return;
    for (int i = 0; i < Node->childCount(); ++i)
        SetSubtreeCheckState(Node->child(i), State);
}

int TFmDBHead1::GetChildrenCheckState(const QTreeWidgetItem *Node)
{
    if (!Node)
        return 2;
    bool all = true;
    bool some = false;
    for (int i = 0; i < Node->childCount(); ++i) {
        const int s = GetNodeCheckState(Node->child(i));
        if (s != 2)
            all = false;
        if (s == 2 || s == 3)
            some = true;
    }
    if (all)
        return 2;
    return some ? 3 : 1;
}

void TFmDBHead1::UpdateParentCheckState(QTreeWidgetItem *Node)
{
    for (QTreeWidgetItem *p = Node ? Node->parent() : nullptr; p; p = p->parent()) {
        if (GetNodeCheckState(p) == 0)
            return;
        SetNodeCheckState(p, GetChildrenCheckState(p));
    }
}

void TFmDBHead1::InitNodeCheckState(QTreeWidgetItem *Node, int On)
{
    if (On == 1)
        SetSubtreeCheckState(Node, 1);
    else
        SetNodeCheckState(Node, 0);
}

QTreeWidgetItem *TFmDBHead1::FindTreeNode(QTreeWidget *Tree, bool ByText, const QString &Text, const QString &Data)
{
    if (!Tree)
        return nullptr;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
        QTreeWidgetItem *node = *it;
        if (ByText ? node->text(0) == Text : node->data(0, Qt::UserRole).toString() == Data)
            return node;
    }
    return nullptr;
}

void TFmDBHead1::ToggleNodeCheck(QTreeWidgetItem *Node)
{
    const int s = GetNodeCheckState(Node);
    if (s == 1)
        SetNodeCheckState(Node, 2);
    else if (s == 2 || s == 3)
        SetNodeCheckState(Node, 1);
}

void TFmDBHead1::CascadeNodeCheck(QTreeWidgetItem *Node)
{
    switch (GetNodeCheckState(Node)) {
    case 1:
        // A parent is only marked partly: its children keep their boxes.
        SetNodeCheckState(Node, Node->childCount() == 0 ? 2 : 3);
        break;
    case 3:
        SetSubtreeCheckState(Node, 2);
        break;
    case 2:
        SetSubtreeCheckState(Node, 1);
        break;
    default:
        return;
    }
    UpdateParentCheckState(Node);
}

void TFmDBHead1::AttachNodeCheckHandler(QTreeWidget *Tree, NodeCheckHandler Handler)
{
    if (!Tree || !Handler)
        return;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        (*it)->setFlags((*it)->flags() & ~Qt::ItemIsUserCheckable);
    if (auto *clicks = dynamic_cast<NodeCheckClicks *>(Tree->findChild<QObject *>(
            QLatin1String(NodeCheckClicks::Name), Qt::FindDirectChildrenOnly)))
        clicks->setHandler(Handler);
    else
        new NodeCheckClicks(Tree, Handler);
}

QRect TFmDBHead1::NodeCheckRect(QTreeWidget *Tree, QTreeWidgetItem *Node)
{
    if (!Tree || !Node || Node->treeWidget() != Tree || GetNodeCheckState(Node) == 0)
        return {};
    // The option the item delegate paints the node with, as far as the
    // place of the box depends on it.
    QStyleOptionViewItem option;
    option.initFrom(Tree->viewport());
    option.widget = Tree;
    option.rect = Tree->visualRect(Tree->indexFromItem(Node, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = Node->checkState(0);
    option.text = Node->text(0);
    if (!Node->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = Node->icon(0);
        option.decorationSize = Tree->iconSize().isValid()
            ? Tree->iconSize()
            : QSize(Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree),
                    Tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, Tree));
    }
    return Tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, Tree);
}

} // namespace quendix
