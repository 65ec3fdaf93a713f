/*
 * Wraps each test in its own temporary settings file and gives it helpers to open a query window,
 * read its cells and switch to the restricted user. Windows are opened through the form registry,
 * as the application does it, and then looked up among the top-level widgets.
 */
#pragma once

#include "client/core/SessionValues.h"
#include "client/queries/TQueryPublicFrm.h"
#include "client/shell/RightsChecks.h"
#include "client/widgets/QovFormRegistry.h"
#include "client/widgets/TCustomQovFormClass.h"
#include "client/widgets/tests/PickerServerFixture.h"
#include "foundation/SettingsFile.h"

#include <QApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

// The query window's tests against a real server: the stored queries they
// open, the user without the cost right, and where the window's opened files
// go.
namespace quendix::test {

// What the window hands the desktop to open.
class OpenedUrls final : public QObject
{
    Q_OBJECT

public:
    // Shared by all tests of the program and not emptied here, so earlier entries may still be
    // present.
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl &Url) { urls.append(Url); }
};

OpenedUrls &openedUrls();

class QueryWindow : public PickerServerTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override
    {
        PickerServerTest::SetUp();
        ASSERT_TRUE(m_settings.isValid());
        SetSettingsFilePath(m_settings.filePath(QStringLiteral("QUENDIX.INI")));
    }
    void TearDown() override
    {
        // Windows close, and their pending events run, while the rights and the settings path are
        // still in place.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TQueryPublicFrm *>(w))
                w->close();
        }
        QApplication::processEvents();
        CloseUserRights();
        SetSettingsFilePath(QString());
        PickerServerTest::TearDown();
    }
    static void asCostlessUser()
    {
        UpdateSession([](SessionValues &s) {
            s.PUB_UserId = 5;
            s.PUB_RightsUserId = 5;
        });
        LoadUserRights(5);
    }
    // The first parameter must be the query number, as in QueryId=2995: the part after the equals
    // sign is compared with the window's Tag. Null means that the form is unregistered or no such
    // window is visible.
    static TQueryPublicFrm *open(const QStringList &Params)
    {
        const TCustomQovFormClass *c = FindQovForm(2000);
        if (!c)
            return nullptr;
        c->Execute(Params);
        TQueryPublicFrm *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *q = qobject_cast<TQueryPublicFrm *>(w);
            if (q && q->isVisible() && q->Tag() == Params.first().section(u'=', 1).toInt())
                found = q;
        }
        return found;
    }
    static QString cell(TQueryPublicFrm &W, TQueryPublicFrm::Level L, int Row, int Column)
    {
        return W.View(L)->model()->index(Row, Column).data().toString();
    }

    QTemporaryDir m_settings;
};

} // namespace quendix::test
