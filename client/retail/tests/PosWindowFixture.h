/*
 * Drives a point-of-sale window from tests the way a cashier would, through key presses, clicks
 * and commands, against a freshly stocked shop in the test database. SetUp fills the tables and
 * swaps the print hook for one that records into lists; a test then opens the window, acts on it,
 * and reads results back from labels, the stock table, the drawer file or those lists. Helpers
 * that answer a dialog are armed before the action that opens it. TearDown destroys the window and
 * puts the earlier hooks back.
 */
#pragma once

#include "client/core/ServerRequests.h"
#include "client/core/SessionValues.h"
#include "client/documents/DocumentHooks.h"
#include "client/documents/tests/DocumentFixture.h"
#include "client/retail/MemberCardLedger.h"
#include "client/retail/tests/RetailShop.h"
#include "client/retail/TFRM_LSKD.h"
#include "client/retail/TFRM_LSKDClass.h"
#include "client/widgets/ScriptedPromptService.h"
#include "client/widgets/tests/WindowSteps.h"
#include "foundation/Decimal.h"
#include "foundation/SettingsFile.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <memory>

namespace quendix::test {

// Company 0 with the one store 801; goods R001 (price 100, stock 10 worth
// 500), R002 (50; 10 worth 200) and R003 (30; 5 worth 50). User 7 may open
// the window and start bills, nothing more; user 2 ("pass2") may change
// prices there and authorises it.
class PosWindow : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Test mode has to be on before the path below is asked for, or the removal would hit the
        // real application data folder instead of Qt's test location.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/DJGZ"))
            .removeRecursively();
        SetUpShop({1, 7});
        // With VIP_TYPE emptied here, the first addCard of a test inserts its own card type.
        for (const char *t : {"VIPTYPE_SPFL", "VIPTYPE_SP", "VIP", "VIP_ITEM", "VIP_TYPE"})
            sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
        sql(QStringLiteral("UPDATE CORP SET FKC=0"));
        // The last two figures are stock and its worth, so a piece stands at 500/10 = 50, 200/10 =
        // 20 and 50/5 = 10, which differs from the 40, 15 and 8 given earlier in the rows.
        AddShopGoods({{"R001", "衬衫", "件", 1, 40, 80, 100, 1, 10, 500},
                      {"R002", "袜子", "双", 1, 15, 40, 50, 2, 10, 200},
                      {"R003", "帽子", "顶", 2, 8, 20, 30, 3, 5, 50}});
        sql(QStringLiteral("INSERT INTO USERS (USERID, NBR, CORPNO) SELECT 2, '李四', 0"
                           " WHERE NOT EXISTS (SELECT 1 FROM USERS WHERE USERID=2)"));
        // Clears these rights for all users, so exactly the three rows inserted next apply.
        sql(QStringLiteral("DELETE FROM RIGHTSITM WHERE ID=125"));
        sql(QStringLiteral("INSERT INTO RIGHTSITM (USERID, ID, ITEM_ID) VALUES (7,125,-1),(7,125,1),(2,125,5)"));
        // User 2 is inserted just when absent and keeps the new password between tests, so the
        // change runs once per process.
        static bool passwordSet = false;
        if (!passwordSet) {
            CHANGE_PASSWORD(2, QString(), QStringLiteral("pass2"));
            passwordSet = true;
        }
        DocumentHooks hooks = CurrentDocumentHooks();
        // Copied before printWithFormat is replaced, so TearDown restores the hook that was there.
        // The replacement captures this and must not outlive the fixture.
        m_savedHooks = hooks;
        hooks.printWithFormat = [this](const PrintRequest &r) {
            // An entry reads print id, colon, DJBH of the first data set. m_layouts grows in step,
            // so equal indexes describe the same print.
            m_printed.append(
                QStringLiteral("%1:%2").arg(r.printId).arg(r.dataSets.at(0)->FieldByName(u"DJBH").AsString()));
            m_layouts.append(r.layout ? r.formatName : QStringLiteral("-"));
        };
        SetDocumentHooks(hooks);
    }

    void TearDown() override
    {
        // The window goes first, while the recording hooks and the base fixture's set-up still
        // stand.
        m_window.reset();
        SetDocumentHooks(m_savedHooks);
        DocumentTest::TearDown();
    }

    TFRM_LSKD *openPos()
    {
        // The fixture keeps ownership; the returned pointer is good until the next openPos or
        // TearDown.
        m_window.reset(TFRM_LSKD::Create(TFRM_LSKDClass::Instance(), {}));
        m_window->show();
        return m_window.get();
    }

    static void tender(TFRM_LSKD *w, const QString &Amount)
    {
        auto *box = w->findChild<QLineEdit *>(QStringLiteral("SKJE"));
        ASSERT_NE(box, nullptr);
        // setText alone does not count as finished input; the Return key enters the amount.
        box->setText(Amount);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The cash drawer as a plain file: what was sent to open it.
    QString drawerFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("drawer"));
        QFile f(path);
        // Opening for writing creates the file or empties it, so sentTo starts from nothing.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Both settings are stored under the session's current PUB_Dlfs, so the session must be
        // set up before this call.
        const int dlfs = Session().PUB_Dlfs;
        WriteRegValue(QStringLiteral("钱箱类型_125"), dlfs, QStringLiteral("1"));
        WriteRegValue(QStringLiteral("钱箱驱动口_125"), dlfs, path);
        return path;
    }
    // Lower-case hex of the bytes: empty when nothing was sent, "?" when the file cannot be
    // opened.
    static QByteArray sentTo(const QString &Drawer)
    {
        QFile f(Drawer);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toHex() : QByteArray("?");
    }

    static QString figure(TFRM_LSKD *w, const char *Name)
    {
        return w->findChild<QLabel *>(QString::fromLatin1(Name))->text();
    }

    // The supervisor types his number and password into the authorisation.
    static void authoriseAs(const char *User, const char *Password)
    {
        // The lambda copies the pointers, not the text, so pass string literals or strings that
        // live until the dialog shows.
        RunWhenShown(QStringLiteral("TFRM_USER_REG"), [=](QWidget *d) {
            d->findChild<QLineEdit *>(QStringLiteral("edUserId"))->setText(QString::fromLatin1(User));
            d->findChild<QLineEdit *>(QStringLiteral("edPassword"))->setText(QString::fromLatin1(Password));
            d->findChild<QPushButton *>(QStringLiteral("btOk"))->click();
            // If OK was refused the dialog is still up; cancelling it lets the test go on.
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
        });
    }

    static QString stock()
    {
        // trim_scale drops trailing zeros, so 10.00 worth 500.00 reads as 10:500 after the ID. A
        // row with a null figure is left out of the string.
        return value(QStringLiteral("SELECT string_agg(ID||':'||trim_scale(QUANTITY)||':'||trim_scale(AMOUNT), ' '"
                                    " ORDER BY ID) AS V FROM CURRENTS"));
    }

    QString asked() const { return m_prompts->askedTexts().join(u'\n'); }

    // The window shown, active and with the focus where it put it.
    TFRM_LSKD *openActivePos()
    {
        TFRM_LSKD *w = openPos();
        w->activateWindow();
        // Key and focus checks need an active window; a timeout marks the test failed but still
        // returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    static QTableView *lineGrid(TFRM_LSKD *w) { return w->findChild<QTableView *>(QStringLiteral("QOV_DBGRID1")); }

    static void clickLine(TFRM_LSKD *w, int Row, int Column = 1)
    {
        QTableView *g = lineGrid(w);
        // visualRect is in viewport coordinates, hence the click goes to the viewport. The row
        // must be scrolled into view.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(Row, Column)).center());
    }

    // A stored-value card type 1 (points: the bill / 10; money: points / 100)
    // and a card of it with check code 123456 holding Balance and Points.
    static void addCard(const QString &Number, const char *Balance, const char *Points)
    {
        sql(QStringLiteral(
            "INSERT INTO VIP_TYPE (CORPNO, TYPE_NO, TYPE_NAME, TYPE_ATT, JF, JF_1, JF_2, JF_3, JF_4, JF_5, JF_6, ZK)"
            " SELECT 0, 1, '金卡', 1, 1, 0, 3, 10, 0, 3, 100, 0 WHERE NOT EXISTS (SELECT 1 FROM VIP_TYPE)"));
        sql(QStringLiteral("INSERT INTO VIP (CORPNO, DJBH, DJLX, VIP_TYPE, NAME, DJSJ, END_DATE, STATE, BWTCY3)"
                           " VALUES (0, '%1', 126, 1, '张三', LOCALTIMESTAMP, LOCALTIMESTAMP + interval '1 year',"
                           " 0, '123456')")
                .arg(Number));
        // The card row must exist by now; the balance is booked through the ledger, not written in
        // the insert. Both texts must parse as decimals.
        TopUpCard(Number, *Decimal::fromString(QString::fromLatin1(Balance)));
        if (const Decimal points = *Decimal::fromString(QString::fromLatin1(Points)); !points.isZero())
            AdjustCardPoints(Number, points);
    }

    // F4, the card swiped, the stored value and points money to use, OK.
    void useCard(TFRM_LSKD *w, const QString &Number, const char *StoredValue, const char *PointsMoney)
    {
        RunWhenShown(QStringLiteral("TFRM_LSJS_HYK"), [=](QWidget *d) {
            auto *box = d->findChild<QLineEdit *>(QStringLiteral("QOV_EDIT2"));
            // The number, "=" and the check code that addCard stores in BWTCY3.
            box->setText(Number + QStringLiteral("=123456"));
            QTest::keyClick(box, Qt::Key_Return);
            // A spin box clamps to its range and rounds to its decimals, so a larger amount is cut
            // to the box's maximum.
            d->findChild<QDoubleSpinBox *>(QStringLiteral("QKJE"))
                ->setValue(QString::fromLatin1(StoredValue).toDouble());
            d->findChild<QDoubleSpinBox *>(QStringLiteral("JFJE"))
                ->setValue(QString::fromLatin1(PointsMoney).toDouble());
            d->findChild<QPushButton *>(QStringLiteral("BTN_OK"))->click();
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("BTN_CANCEL"))->click();
        });
        // Runs last because it opens the dialog the handler above is waiting for.
        w->RunCommand(QStringLiteral("会员卡"));
    }

    std::unique_ptr<TFRM_LSKD> m_window;
    DocumentHooks m_savedHooks;
    QStringList m_printed;
    QStringList m_layouts; // the format of the kept layout each print had, "-" for none
};

} // namespace quendix::test
