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
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace quendix {

namespace {

TFmDBHead1 *g_instance = nullptr;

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
    // The report designer (ReportDesigner) draws its pages as they print.
    static const QStringList plain = {
        QStringLiteral("TQOV_DesignForm"),   QStringLiteral("TfrxDesignerForm"),      QStringLiteral("ReportDesigner"),
        QStringLiteral("TDglStylerManager"), QStringLiteral("TDlgACStyleEditorBase"), QStringLiteral("TTwoCDTFrm"),
        QStringLiteral("TfrmWaiting")};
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
    // The nearest form above the focus: a module form, or a dialog with a
    // help page of its own opened over one.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<TCustomQovForm *>(w) || (w->isWindow() && w->property("Tag").toInt() != 0))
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
    // A dialog that is no module form carries its help page as its Tag.
    return Form ? Form->property("Tag").toInt() : 0;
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
            // Also after the key has gone its way: the help window takes the
            // focus, and the key would ask again at its next stop.
            QPointer<QWidget> form = ActiveForm();
            const int module = ModuleNoOf(form);
            QTimer::singleShot(0, this, [this, form, module] {
                if (m_help)
                    m_help(form, module);
            });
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

} // namespace quendix
