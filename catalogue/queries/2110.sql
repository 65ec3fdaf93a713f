SELECT T.ID,
       G.NAME AS SPMC,
       G.UNITNAME,
       CASE WHEN T.QUANTITY <> 0 THEN round(T.AMOUNT / T.QUANTITY, 4) ELSE 0 END AS PRICE,
       T.QUANTITY,
       T.AMOUNT,
       T.HW,
       S.DESCRIPTION AS STORENAME,
       COALESCE(L.DESCRIPTION, '默认货位') AS HWNAME
  FROM (SELECT P.CORPNO, P.STORENO, P.HW, P.ID, sum(P.QUANTITY) AS QUANTITY, sum(P.AMOUNT) AS AMOUNT
          FROM (SELECT C.CORPNO, C.STORENO, C.HW, C.ID, C.QUANTITY, C.AMOUNT
                  FROM CURRENTS C
                 WHERE 1 = 1
               <% RESULT = GET_NUBER_VALUE('C.CORPNO', CORPNO_VALUE.Bak_Text, false, '') %>
               <% RESULT = GET_NUBER_VALUE('C.STORENO', STORENO_VALUE.Bak_Text, false, '') %>
               <% RESULT = GET_LIKE_VALUE('C.ID', ID_VALUE.Text, '') %>
                UNION ALL
                SELECT J.STOCK_CORPNO, J.STORENO, J.HW, J.ID, -J.QUANTITY, -J.AMOUNT
                  FROM USER_STOCK_HISTORY() J
                 WHERE J.ORDERDATE > <[ORDERDATE_VALUE.DateTime]>
               <% RESULT = GET_NUBER_VALUE('J.STOCK_CORPNO', CORPNO_VALUE.Bak_Text, false, '') %>
               <% RESULT = GET_NUBER_VALUE('J.STORENO', STORENO_VALUE.Bak_Text, false, '') %>
               <% RESULT = GET_LIKE_VALUE('J.ID', ID_VALUE.Text, '') %>) P
         GROUP BY P.CORPNO, P.STORENO, P.HW, P.ID
        HAVING sum(P.QUANTITY) <> 0 OR sum(P.AMOUNT) <> 0) T
  JOIN CARGO G ON G.ID = T.ID
  LEFT JOIN ALLSTORE S ON S.CORPNO = T.CORPNO AND S.STORENO = T.STORENO
  LEFT JOIN ALLSTORE L ON L.CORPNO = T.CORPNO AND L.STORENO = T.HW AND L.TREENO = 2
 WHERE 1 = 1
   <% RESULT = GET_NUBER_VALUE('G.CATNO', CATNO_VALUE.Bak_Text, false, '') %>
   <% if (HW_VALUE.Text != '所有' && HW_VALUE.Bak_Text != '') RESULT = ' AND T.HW IN (' + SqlNumbers(HW_VALUE.Bak_Text) + ')' %>
 ORDER BY T.STORENO, T.ID, T.HW
