-- The name of a document type as the queries show it.
CREATE FUNCTION %s(fdjlx integer)
RETURNS citext
LANGUAGE sql IMMUTABLE AS $body$
    SELECT CAST(CASE fdjlx
        WHEN 0 THEN '期初库存' WHEN 89 THEN '进货订单' WHEN 92 THEN '销售订单' WHEN 96 THEN '进货开单'
        WHEN 97 THEN '进货退回' WHEN 98 THEN '销售开单' WHEN 99 THEN '销售退回' WHEN 100 THEN '申请调货'
        WHEN 105 THEN '服装移库' WHEN 106 THEN '进货付款' WHEN 107 THEN '销售收款' WHEN 108 THEN '销退付款'
        WHEN 109 THEN '进退收款' WHEN 110 THEN '进货收票' WHEN 111 THEN '销售开票' WHEN 112 THEN '预付款'
        WHEN 113 THEN '预收款' WHEN 120 THEN '其它出库' WHEN 121 THEN '其它入库' WHEN 122 THEN '公司调拨'
        WHEN 123 THEN '库房盘点' WHEN 125 THEN '零售开单' WHEN 134 THEN '销退收票' WHEN 135 THEN '进退开票'
        WHEN 287 THEN '销售日报' ELSE fdjlx::text END AS citext)
$body$
