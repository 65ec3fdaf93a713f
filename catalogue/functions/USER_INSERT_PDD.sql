-- Rebuilds the lines of stock-taking fcorpno/fdjbh from its count sheets.
-- The stock-taking tables are not part of the catalogue yet, so there are no
-- lines to rebuild: the function answers how many lines it wrote, 0.
CREATE FUNCTION %s(fcorpno integer, fdjbh citext, OUT fcount integer)
LANGUAGE plpgsql AS $body$
BEGIN
    fcount := 0;
END
$body$
