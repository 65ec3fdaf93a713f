-- Appends one line to the operation log and answers its ID. The table lock
-- serialises writers, so two clients never take the same ID (the largest ID
-- plus one, 0 for the first line); it is held until the caller's transaction
-- ends.
CREATE FUNCTION %s(fczdate timestamp, fczy integer, fczmk integer, fcznr citext, fczip citext) RETURNS integer
LANGUAGE plpgsql AS $body$
DECLARE
    newid integer;
BEGIN
    LOCK TABLE quendix_log IN SHARE ROW EXCLUSIVE MODE;
    SELECT COALESCE(MAX(id) + 1, 0) INTO newid FROM quendix_log;
    INSERT INTO quendix_log (id, cz_date, czy, czmk, cznr, czip) VALUES (newid, fczdate, fczy, fczmk, fcznr, fczip);
    RETURN newid;
END
$body$
