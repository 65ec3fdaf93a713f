-- Run once when a database of an older catalogue reaches version 11. The
-- card ledger (query 2109) showed spending as a positive amount, so its
-- amount footer added spending to the top-ups; the shipped query now shows
-- spending negative, as the balance moves. A database keeps a query its
-- users changed: only the shipped line is replaced.
CREATE FUNCTION %s()
RETURNS void
LANGUAGE plpgsql AS $body$
DECLARE
    old_line constant text := '       I.XFJE,' || chr(10);
BEGIN
    UPDATE master.userquerys
       SET querycheckgs = replace(querycheckgs, old_line,
                                  '       CASE WHEN I.TYPE <= 0 THEN I.XFJE ELSE -I.XFJE END AS XFJE,' || chr(10))
     WHERE queryno = 2109 AND position(old_line IN querycheckgs) > 0;
END
$body$
