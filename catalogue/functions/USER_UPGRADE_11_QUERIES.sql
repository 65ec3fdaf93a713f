-- Run once when a database of an older catalogue reaches version 11. The
-- stored queries a database has keep their users' changes, so the shipped
-- mends reach a query only where it still holds what was shipped before:
-- the goods column of the goods queries groups by style (type 1), their
-- quantities make the size grid (type 3); the goods-document lists count
-- returns negative and the payment lists a header's figures once.
CREATE FUNCTION %s()
RETURNS void
LANGUAGE plpgsql AS $body$
BEGIN
    UPDATE master.userqueryfield f SET fieldtype = c.fieldtype
      FROM (VALUES
           (2039, 'ID', 0, 1),
           (2040, 'ID', 0, 1),
           (2042, 'ID', 0, 1),
           (2043, 'ID', 0, 1),
           (2051, 'ID', 0, 1),
           (2057, 'ID', 0, 1),
           (2057, 'IN_QUANTITY', 0, 3),
           (2057, 'OUT_QUANTITY', 0, 3),
           (2058, 'ID', 0, 1),
           (2059, 'ID', 0, 1),
           (2060, 'ID', 0, 1),
           (2069, 'ID', 0, 1),
           (2073, 'ID', 0, 1),
           (2074, 'ID', 0, 1),
           (2081, 'ID', 0, 1),
           (2092, 'ID', 0, 1),
           (2093, 'ID', 0, 1),
           (2094, 'ID', 0, 1),
           (2110, 'ID', 0, 1),
           (2111, 'ID', 0, 1),
           (2112, 'ID', 0, 1),
           (2113, 'ID', 0, 1),
           (2114, 'ID', 0, 1),
           (2115, 'ID', 0, 1),
           (2116, 'ID', 0, 1),
           (2116, 'QUANTITY', 0, 3),
           (2120, 'ID', 0, 1),
           (2201, 'QUANTITY', 0, 3),
           (2201, 'CRKSL', 0, 3),
           (2201, 'REST', 0, 3)) AS c(queryno, fielden, was, fieldtype)
     WHERE f.dlfs = 1 AND f.queryno = c.queryno AND upper(f.fielden) = c.fielden
       AND COALESCE(f.fieldtype, 0) = c.was;
    UPDATE master.userquerys SET querycheckgs = $q$SELECT H.DJBH,
       USER_DJLX_NAME(H.DJLX) AS DJLXNAME,
       H.ORDERDATE,
       CASE H.STATE WHEN 1 THEN '已审核' ELSE '未审核' END AS STATE,
       P.COMPANY,
       S.DESCRIPTION AS STORENAME,
       CASE WHEN H.DJLX = 97 THEN -1 ELSE 1 END * H.SFKJE AS SFKJE,
       CASE WHEN H.DJLX = 97 THEN -1 ELSE 1 END * H.SKFPJE AS SKFPJE,
       CASE WHEN H.DJLX = 97 THEN -1 ELSE 1 END * H.QUANTITY AS QUANTITY,
       CASE WHEN H.DJLX = 97 THEN -1 ELSE 1 END * H.SUBTOTAL AS SUBTOTAL,
       UP.NBR AS P_S, UZ.NBR AS ZDR, US.NBR AS SHHEREN,
       H.MEMO
  FROM BSCARGO H
  LEFT JOIN KESH P ON P.CORPNO = H.CORPNO AND P.CUSTNO = H.CUSTNO
  LEFT JOIN ALLSTORE S ON S.CORPNO = H.CORPNO AND S.STORENO = H.STORENO
  LEFT JOIN USERS UP ON UP.USERID = H.P_S
  LEFT JOIN USERS UZ ON UZ.USERID = H.ZDR
  LEFT JOIN USERS US ON US.USERID = H.SHHEREN
 WHERE H.DJLX IN (96,97)
   <%% RESULT = GET_NUBER_VALUE('H.CORPNO', CORPNO_VALUE.Bak_Text, false, '') %%>
   AND H.ORDERDATE BETWEEN <[ORDERDATE_VALUE1.DateTime]> AND <[ORDERDATE_VALUE2.DateTime]>
   <%% if (STATE_VALUE.Text != '-1') RESULT = ' AND H.STATE = ' + SqlNumber(STATE_VALUE.Text) %%>
   <%% RESULT = GET_LIKE_VALUE('H.DJBH', DJBH_VALUE.Text, '') %%>
   <%% if (DJLX_VALUE.Text != '-1') RESULT = ' AND H.DJLX = ' + SqlNumber(DJLX_VALUE.Text) %%>
   <%% RESULT = GET_NUBER_VALUE('H.CUSTNO', CUSTNO_VALUE.Text, false, '') %%>
   <%% RESULT = GET_NUBER_VALUE('H.STORENO', STORENO_VALUE.Bak_Text, false, '') %%>
   <%% RESULT = GET_NUBER_VALUE('H.P_S', P_S_VALUE.Bak_Text, false, '') %%>
 ORDER BY H.ORDERDATE, H.DJBH$q$
     WHERE dlfs = 1 AND queryno = 2004 AND md5(querycheckgs) = 'd4fca4420a2f91310e9c648b26d6e6a6';
    UPDATE master.userquerys SET querycheckgs = $q$SELECT H.DJBH,
       USER_DJLX_NAME(H.DJLX) AS DJLXNAME,
       H.ORDERDATE,
       CASE H.STATE WHEN 1 THEN '已审核' ELSE '未审核' END AS STATE,
       P.COMPANY,
       I.LINK_ODJBH,
       I.AMOUNT,
       H.SUBTOTAL,
       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1 THEN H.YFK ELSE 0 END AS YFK,
       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1 THEN H.QCJE ELSE 0 END AS QCJE,
       H.METHOD2 AS METHODNAME,
       UP.NBR AS P_S, UZ.NBR AS ZDR, US.NBR AS SHHEREN,
       H.MEMO
  FROM SFK_ORDER H
  LEFT JOIN SFK_ITEM I ON I.CORPNO = H.CORPNO AND I.DJLX = H.DJLX AND I.DJBH = H.DJBH
  LEFT JOIN KESH P ON P.CORPNO = H.CORPNO AND P.CUSTNO = H.CUSTNO
  LEFT JOIN USERS UP ON UP.USERID = H.P_S
  LEFT JOIN USERS UZ ON UZ.USERID = H.ZDR
  LEFT JOIN USERS US ON US.USERID = H.SHHEREN
 WHERE H.DJLX IN (106,109)
   <%% RESULT = GET_NUBER_VALUE('H.CORPNO', CORPNO_VALUE.Bak_Text, false, '') %%>
   <%% if (LINK_ODJBH_VALUE.Text != '所有' && LINK_ODJBH_VALUE.Text != '') RESULT = ' AND I.LINK_ODJBH = ' + QuotedStr(LINK_ODJBH_VALUE.Text); else RESULT = ' AND H.ORDERDATE BETWEEN ' + SqlDate(ORDERDATE_VALUE1.DateTime) + ' AND ' + SqlDate(ORDERDATE_VALUE2.DateTime) %%>
   <%% if (STATE_VALUE.Text != '-1') RESULT = ' AND H.STATE = ' + SqlNumber(STATE_VALUE.Text) %%>
   <%% if (DJLX_VALUE.Text != '-1') RESULT = ' AND H.DJLX = ' + SqlNumber(DJLX_VALUE.Text) %%>
   <%% RESULT = GET_NUBER_VALUE('H.CUSTNO', CUSTNO_VALUE.Text, false, '') %%>
 ORDER BY H.ORDERDATE, H.DJBH, I.ITEMNO$q$
     WHERE dlfs = 1 AND queryno = 2005 AND md5(querycheckgs) = '92c2b165448e3e4a5dadbd4d46af457b';
    UPDATE master.userquerys SET querycheckgs = $q$SELECT H.DJBH,
       USER_DJLX_NAME(H.DJLX) AS DJLXNAME,
       H.ORDERDATE,
       CASE H.STATE WHEN 1 THEN '已审核' ELSE '未审核' END AS STATE,
       P.COMPANY,
       S.DESCRIPTION AS STORENAME,
       CASE WHEN H.DJLX = 99 THEN -1 ELSE 1 END * H.SFKJE AS SFKJE,
       CASE WHEN H.DJLX = 99 THEN -1 ELSE 1 END * H.SKFPJE AS SKFPJE,
       CASE WHEN H.DJLX = 99 THEN -1 ELSE 1 END * H.QUANTITY AS QUANTITY,
       CASE WHEN H.DJLX = 99 THEN -1 ELSE 1 END * H.SUBTOTAL AS SUBTOTAL,
       UP.NBR AS P_S, UZ.NBR AS ZDR, US.NBR AS SHHEREN,
       H.MEMO
  FROM BSCARGO H
  LEFT JOIN CUST P ON P.CORPNO = H.CORPNO AND P.CUSTNO = H.CUSTNO
  LEFT JOIN ALLSTORE S ON S.CORPNO = H.CORPNO AND S.STORENO = H.STORENO
  LEFT JOIN USERS UP ON UP.USERID = H.P_S
  LEFT JOIN USERS UZ ON UZ.USERID = H.ZDR
  LEFT JOIN USERS US ON US.USERID = H.SHHEREN
 WHERE H.DJLX IN (98,99)
   <%% RESULT = GET_NUBER_VALUE('H.CORPNO', CORPNO_VALUE.Bak_Text, false, '') %%>
   AND H.ORDERDATE BETWEEN <[ORDERDATE_VALUE1.DateTime]> AND <[ORDERDATE_VALUE2.DateTime]>
   <%% if (STATE_VALUE.Text != '-1') RESULT = ' AND H.STATE = ' + SqlNumber(STATE_VALUE.Text) %%>
   <%% RESULT = GET_LIKE_VALUE('H.DJBH', DJBH_VALUE.Text, '') %%>
   <%% if (DJLX_VALUE.Text != '-1') RESULT = ' AND H.DJLX = ' + SqlNumber(DJLX_VALUE.Text) %%>
   <%% RESULT = GET_NUBER_VALUE('H.CUSTNO', CUSTNO_VALUE.Text, false, '') %%>
   <%% RESULT = GET_NUBER_VALUE('H.STORENO', STORENO_VALUE.Bak_Text, false, '') %%>
   <%% RESULT = GET_NUBER_VALUE('H.P_S', P_S_VALUE.Bak_Text, false, '') %%>
 ORDER BY H.ORDERDATE, H.DJBH$q$
     WHERE dlfs = 1 AND queryno = 2011 AND md5(querycheckgs) = '3a6510b0c45db6dabd5b3b75f851e57c';
    UPDATE master.userquerys SET querycheckgs = $q$SELECT H.DJBH,
       USER_DJLX_NAME(H.DJLX) AS DJLXNAME,
       H.ORDERDATE,
       CASE H.STATE WHEN 1 THEN '已审核' ELSE '未审核' END AS STATE,
       P.COMPANY,
       I.LINK_ODJBH,
       I.AMOUNT,
       H.SUBTOTAL,
       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1 THEN H.YFK ELSE 0 END AS YFK,
       CASE WHEN row_number() OVER (PARTITION BY H.CORPNO, H.DJLX, H.DJBH ORDER BY I.ITEMNO) = 1 THEN H.QCJE ELSE 0 END AS QCJE,
       H.METHOD2 AS METHODNAME,
       UP.NBR AS P_S, UZ.NBR AS ZDR, US.NBR AS SHHEREN,
       H.MEMO
  FROM SFK_ORDER H
  LEFT JOIN SFK_ITEM I ON I.CORPNO = H.CORPNO AND I.DJLX = H.DJLX AND I.DJBH = H.DJBH
  LEFT JOIN CUST P ON P.CORPNO = H.CORPNO AND P.CUSTNO = H.CUSTNO
  LEFT JOIN USERS UP ON UP.USERID = H.P_S
  LEFT JOIN USERS UZ ON UZ.USERID = H.ZDR
  LEFT JOIN USERS US ON US.USERID = H.SHHEREN
 WHERE H.DJLX IN (107,108)
   <%% RESULT = GET_NUBER_VALUE('H.CORPNO', CORPNO_VALUE.Bak_Text, false, '') %%>
   <%% if (LINK_ODJBH_VALUE.Text != '所有' && LINK_ODJBH_VALUE.Text != '') RESULT = ' AND I.LINK_ODJBH = ' + QuotedStr(LINK_ODJBH_VALUE.Text); else RESULT = ' AND H.ORDERDATE BETWEEN ' + SqlDate(ORDERDATE_VALUE1.DateTime) + ' AND ' + SqlDate(ORDERDATE_VALUE2.DateTime) %%>
   <%% if (STATE_VALUE.Text != '-1') RESULT = ' AND H.STATE = ' + SqlNumber(STATE_VALUE.Text) %%>
   <%% if (DJLX_VALUE.Text != '-1') RESULT = ' AND H.DJLX = ' + SqlNumber(DJLX_VALUE.Text) %%>
   <%% RESULT = GET_NUBER_VALUE('H.CUSTNO', CUSTNO_VALUE.Text, false, '') %%>
 ORDER BY H.ORDERDATE, H.DJBH, I.ITEMNO$q$
     WHERE dlfs = 1 AND queryno = 2012 AND md5(querycheckgs) = 'af7d9a5f05357f7264f2fba94417bc9d';
END
$body$
