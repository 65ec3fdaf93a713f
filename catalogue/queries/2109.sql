SELECT I.DJBH,
       I.ITEMNO,
       I.FSDATE,
       CASE WHEN I.TYPE = 0 THEN '充值' WHEN I.TYPE = -1 THEN '积分' WHEN I.TYPE = -2 THEN '转帐'
            ELSE '消费' END AS KIND,
       CASE WHEN I.TYPE <= 0 THEN I.XFJE ELSE -I.XFJE END AS XFJE,
       I.XFJF,
       I.LINK_DJBH
  FROM VIP_ITEM I
 WHERE 1 = 1
   <% RESULT = GET_LIKE_VALUE('I.DJBH', DJBH_VALUE.Text, '') %>
   <% if (KIND_VALUE.Text == '1') RESULT = ' AND I.TYPE > 0'; else if (KIND_VALUE.Text != '9') RESULT = ' AND I.TYPE = ' + SqlNumber(KIND_VALUE.Text) %>
 ORDER BY I.DJBH, I.ITEMNO
