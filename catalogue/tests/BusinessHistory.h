#pragma once

namespace quendix::test {

// One company's first two months, posted by the real postings, one
// statement an entry (run as the database's owner); the purchase and sales
// lines carry their goods' tag price as the bill windows fill it:
//   stores 10 总仓 (with location 101) and 11 门店; goods A 衬衫 and B 长裤;
//   supplier 5, customer 7; salesperson 3 of 销售部.
//   01-02 opening stock: 2 A worth 20 in store 10.
//   01-05 R1 receipt from 5: 10 A for 100, 5 B for 100 (B at location 101).
//   01-10 D1 delivery to 7: 4 A for 80.     01-12 T1 its return: 1 A for 20.
//   01-15 B1 return to 5: 1 B for 20.       01-20 M1 transfer: 2 A to 11.
//   02-01 P1 payment to 5: 100 on R1.       02-02 C1 receipt from 7: 50 on D1.
//   02-03 F1 invoice of 5: 200 on R1.       02-05 L1 retail bill at 11: 1 A for 30.
//   02-10 K1 stock-taking of A in 10: 6 counted against 7.
//   02-15 O1 other issue: 1 B.              an open purchase order G1 of 5 A.
// Afterwards: A is 6 pieces in 10 and 1 in 11, B 3 pieces; supplier 5 owes
// 80 (200 - 20 - 100), customer 7 is to pay 10 (80 - 20 - 50).
inline constexpr const char *kBusinessHistory[] = {
    "INSERT INTO corp (corpno, description) VALUES (1, '一公司') ON CONFLICT (corpno) DO NOTHING",
    "INSERT INTO allstore (corpno, storeno, description, treeno, up_no) VALUES (1, 10, '总仓', 1, -1),"
    " (1, 11, '门店', 1, -1), (1, 101, '一号货位', 2, 10)",
    "INSERT INTO cargrcat (catno, description, up_no, treeno) VALUES (11, '衬衫类', -1, 1), (12, '裤类', -1, 1)",
    "INSERT INTO cargo (id, name, unitname, unittax, catno, lowlimit, uplimit) VALUES"
    " ('A', '衬衫', '件', 1, 11, 0, 5), ('B', '长裤', '条', 1, 12, 4, 0)",
    "INSERT INTO cargoprc (corpno, id, jhdj1, xsdj1, lsdj1) VALUES (1, 'A', 10, 20, 35), (1, 'B', 20, 40, 60)",
    "INSERT INTO kesh (corpno, custno, company, zjm) VALUES (1, 5, '苏州面料', 'SZML')",
    "INSERT INTO cust (corpno, custno, company, zjm) VALUES (1, 7, '上海百货', 'SHBH')",
    "INSERT INTO users (userid, nbr, corpno, deptid) VALUES (3, '张三', 1, '销售部')",
    // His stores, as the staff window grants them: he posts the documents.
    "INSERT INTO user_store (user_id, storeno, corpno) VALUES (3, 10, 1), (3, 11, 1)",
    "SELECT user_opening_stock(1, 10, -1, 'A', 2, 20)",
    "UPDATE stock_journal SET cz_date = '2026-01-02' WHERE djlx = 0",
    "INSERT INTO bscargo (corpno, djlx, djbh, orderdate, custno, storeno, p_s, subtotal, quantity) VALUES"
    " (1, 96, 'R1', '2026-01-05', 5, 10, 3, 200, 15), (1, 98, 'D1', '2026-01-10', 7, 10, 3, 80, 4),"
    " (1, 99, 'T1', '2026-01-12', 7, 10, 3, 20, 1), (1, 97, 'B1', '2026-01-15', 5, 10, 3, 20, 1),"
    " (1, 120, 'O1', '2026-02-15', NULL, 10, 3, 0, 1)",
    "INSERT INTO bscitems (corpno, djlx, djbh, itemno, id, spmc, quantity, price, amount, hw, ls_price) VALUES"
    " (1, 96, 'R1', 1, 'A', '衬衫', 10, 10, 100, -1, 35), (1, 96, 'R1', 2, 'B', '长裤', 5, 20, 100, 101, 60),"
    " (1, 98, 'D1', 1, 'A', '衬衫', 4, 20, 80, -1, 35), (1, 99, 'T1', 1, 'A', '衬衫', 1, 20, 20, -1, 35),"
    " (1, 97, 'B1', 1, 'B', '长裤', 1, 20, 20, 101, 60), (1, 120, 'O1', 1, 'B', '长裤', 1, 0, 0, 101, 60)",
    "INSERT INTO ykd_order (corpno, djlx, djbh, orderdate, storeno, storeno2, quantity) VALUES"
    " (1, 105, 'M1', '2026-01-20', 10, 11, 2)",
    "INSERT INTO ykd_item (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 105, 'M1', 1, 'A', 2, 0)",
    "INSERT INTO sfk_order (corpno, djlx, djbh, orderdate, custno, p_s, subtotal) VALUES"
    " (1, 106, 'P1', '2026-02-01', 5, 3, 100), (1, 107, 'C1', '2026-02-02', 7, 3, 50)",
    "INSERT INTO sfk_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
    " (1, 106, 'P1', 1, 1, 96, 'R1', 100), (1, 107, 'C1', 1, 1, 98, 'D1', 50)",
    "INSERT INTO skfp_order (corpno, djlx, djbh, orderdate, custno, subtotal, fphm, se) VALUES"
    " (1, 110, 'F1', '2026-02-03', 5, 200, 'FP001', 17)",
    "INSERT INTO skfp_item (corpno, djlx, djbh, itemno, link_ocorpno, link_odjlx, link_odjbh, amount) VALUES"
    " (1, 110, 'F1', 1, 1, 96, 'R1', 200)",
    "INSERT INTO vip_type (corpno, type_no, type_name, type_att, jf, jf_2, jf_3) VALUES (0, 1, '金卡', 1, 1, 3, 10)",
    "INSERT INTO vip (corpno, djbh, djlx, vip_type, name, lxdh, djsj, end_date, state, bwtcy3) VALUES"
    " (0, 'V001', 126, 1, '李四', '13800000000', '2026-01-02', '2027-12-31', 0, '123456')",
    "INSERT INTO vip_item (corpno, djbh, itemno, fsdate, type, xfje, xfjf) VALUES"
    " (0, 'V001', 1, '2026-01-20', 0, 100, 0)",
    "INSERT INTO lsd_order (corpno, djlx, djbh, orderdate, storeno, p_s, zdr, vipno, subtotal, quantity) VALUES"
    " (1, 125, 'L1', '2026-02-05', 11, 3, 1, 'V001', 30, 1)",
    "INSERT INTO lsd_item (corpno, djlx, djbh, itemno, id, quantity, price, amount, ls_price) VALUES"
    " (1, 125, 'L1', 1, 'A', 1, 30, 30, 35)",
    "INSERT INTO pdd_order (corpno, djlx, djbh, orderdate, pd_type, storeno) VALUES"
    " (1, 123, 'K1', '2026-02-10', 1, 10)",
    "INSERT INTO pdd_item (corpno, djlx, djbh, itemno, id, quantity, price, amount, show_quantity, yk_quantity,"
    " yk_amount) VALUES (1, 123, 'K1', 1, 'A', 7, 10, 70, 6, -1, -10)",
    "INSERT INTO orders (corpno, djlx, djbh, orderdate, custno, subtotal, quantity) VALUES"
    " (1, 89, 'G1', '2026-01-03', 5, 50, 5)",
    "INSERT INTO orderitm (corpno, djlx, djbh, itemno, id, quantity, amount) VALUES (1, 89, 'G1', 1, 'A', 5, 50)",
    "INSERT INTO quendix_log (cz_date, czy, czmk, cznr, czip) VALUES ('2026-02-20 09:00', 3, 96, '审核单据R1',"
    " '127.0.0.1')",
    "SELECT user_execdj(1, 'G1', 89, 1, 3)",
    "SELECT user_execdj(1, 'R1', 96, 1, 3)",
    "SELECT user_execdj(1, 'D1', 98, 1, 3)",
    "SELECT user_execdj(1, 'T1', 99, 1, 3)",
    "SELECT user_execdj(1, 'B1', 97, 1, 3)",
    "SELECT user_execdj(1, 'M1', 105, 1, 3)",
    "SELECT user_execdj(1, 'P1', 106, 1, 3)",
    "SELECT user_execdj(1, 'C1', 107, 1, 3)",
    "SELECT user_execdj(1, 'F1', 110, 1, 3)",
    "SELECT user_execdj(1, 'L1', 125, 1, 3)",
    "SELECT user_execdj(1, 'K1', 123, 1, 3)",
    "SELECT user_execdj(1, 'O1', 120, 1, 3)",
};

} // namespace quendix::test
