/*
 * Prepares the database for the retail tests with one store, the users allowed in it, and goods
 * with prices and opening stock. SetUpShop comes first: it clears the stock tables and creates
 * store 801, into which AddShopGoods then moves the opening quantities.
 */
#include "client/retail/tests/RetailShop.h"

#include "client/shell/tests/ShellServicesFixture.h"

#include <QStringList>

namespace quendix::test {

// Users must name at least one user, since the ids form the IN list and the rows of the insert.
void SetUpShop(std::initializer_list<int> Users)
{
    // Bill lines are deleted before their bills and the stores last, so rows go before the ones
    // they refer to.
    for (const char *t : {"LSD_ITEM", "LSD_ORDER", "STOCK_JOURNAL", "CURRENTS", "ALLSTORE"})
        Sql(QStringLiteral("DELETE FROM ") + QString::fromLatin1(t));
    Sql(QStringLiteral("INSERT INTO ALLSTORE (CORPNO, STORENO, DESCRIPTION, TREENO, UP_NO) VALUES"
                       " (0,801,'门店库',1,-1)"));
    QStringList ids, rows;
    for (int user : Users) {
        ids.append(QString::number(user));
        rows.append(QStringLiteral("(%1,801,0)").arg(user));
    }
    Sql(QStringLiteral("DELETE FROM USER_STORE WHERE USER_ID IN (%1)").arg(ids.join(u',')));
    Sql(QStringLiteral("INSERT INTO USER_STORE (USER_ID, STORENO, CORPNO) VALUES ") + rows.join(u','));
}

void AddShopGoods(std::initializer_list<ShopGoods> Goods)
{
    for (const ShopGoods &g : Goods) {
        const QString id = QString::fromUtf8(g.id);
        Sql(QStringLiteral("DELETE FROM CARGO WHERE ID='%1'").arg(id));
        // The three texts fill %1 to %3 in one call; the numbers then take %4 and %5 in turn.
        Sql(QStringLiteral("INSERT INTO CARGO (ID, NAME, UNITNAME, UNITTAX, USESTATE, CATNO) VALUES"
                           " ('%1','%2','%3',%4,0,%5)")
                .arg(id, QString::fromUtf8(g.name), QString::fromUtf8(g.unit))
                .arg(g.unitTax)
                .arg(g.category));
        Sql(QStringLiteral("DELETE FROM CARGOPRC WHERE ID='%1'").arg(id));
        Sql(QStringLiteral("INSERT INTO CARGOPRC (CORPNO, ID, JHDJ1, XSDJ1, LSDJ1) VALUES (0,'%1',%2,%3,%4)")
                .arg(id)
                .arg(g.purchase)
                .arg(g.wholesale)
                .arg(g.retail));
        // Goods with a quantity of 0 get no opening move at all.
        if (g.quantity != 0)
            Sql(QStringLiteral("SELECT user_stock_move(0,0,'OPEN',%1,0,801,-1,'%2',%3,%4)")
                    .arg(g.row)
                    .arg(id)
                    .arg(g.quantity)
                    .arg(g.value));
    }
}

} // namespace quendix::test
