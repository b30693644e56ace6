-- Loads a database import file written by gondrell into the table entries
-- (created when missing, appended to otherwise), every field exactly as the
-- program wrote it, decoded from the DOS code page into UTF-8:
--
--   INDEX_FILE=entries.csv INDEX_CODE_PAGE=850 psql -d collection -f load-postgresql.sql
--
-- INDEX_CODE_PAGE is the code page the source index was written in, 437 when
-- it is not set (iconv also knows 850 and 866). The file is read on the
-- client's side, by psql. Its name reaches the commands below only as
-- "$INDEX_FILE" inside double quotes, expanded by the shell that runs them,
-- so no character of the name is read as shell syntax.
--
-- The fields are not escaped, so no CSV reader can load them: each line is
-- read whole in text format (no byte of the file is the column separator, a
-- Ctrl-Z, and every backslash is doubled on the way, so that none of them is
-- taken for an escape), and cut at the first three "," behind its opening
-- quote, the closing quote ending the description. When the directory, the
-- first word or the second word holds "," or ends in ", that field is cut
-- short and the rest goes to the next: the file cannot tell such a line apart
-- from one of other fields.
--
-- The load is one transaction. When the rows read differ from the lines of
-- the file, a line is not four quoted fields, or a line ends otherwise than
-- the first one does (CR LF), it says so and stops (status 3), and entries is
-- left as it was.

\set ON_ERROR_STOP on
BEGIN;
SET LOCAL client_min_messages = warning;
CREATE TABLE IF NOT EXISTS entries(directory TEXT, name TEXT, date TEXT, description TEXT);
CREATE TEMP TABLE gondrell_lines(number bigint GENERATED ALWAYS AS IDENTITY, line text NOT NULL)
    ON COMMIT DROP;
CREATE TEMP TABLE gondrell_line_count(lines text) ON COMMIT DROP;

\copy gondrell_line_count FROM PROGRAM 'wc -l < "${INDEX_FILE:?not set: name the file to load}"'
\copy gondrell_lines(line) FROM PROGRAM 'LC_ALL=C sed ''s/\\/\\\\/g'' -- "$INDEX_FILE" | iconv -f "CP${INDEX_CODE_PAGE:-437}" -t UTF-8' WITH (FORMAT text, DELIMITER E'\x1a')

-- The body is the text behind the opening quote; a line with no directory
-- gets an empty one.
CREATE TEMP TABLE gondrell_fields ON COMMIT DROP AS
WITH opened AS (
    SELECT number,
           CASE WHEN left(line, 1) = '"' THEN substr(line, 2)
                WHEN left(line, 2) = ',"' THEN '"' || line
           END AS body
    FROM gondrell_lines),
directory_cut AS (SELECT number, body AS rest, strpos(body, '","') AS at FROM opened),
after_directory AS (
    SELECT number, at > 0 AS whole, left(rest, at - 1) AS directory, substr(rest, at + 3) AS rest
    FROM directory_cut),
name_cut AS (SELECT *, strpos(rest, '","') AS at FROM after_directory),
after_name AS (
    SELECT number, whole AND at > 0 AS whole, directory, left(rest, at - 1) AS name,
           substr(rest, at + 3) AS rest
    FROM name_cut),
date_cut AS (SELECT *, strpos(rest, '","') AS at FROM after_name),
after_date AS (
    SELECT number, whole AND at > 0 AS whole, directory, name, left(rest, at - 1) AS date,
           substr(rest, at + 3) AS rest
    FROM date_cut)
SELECT number, coalesce(whole AND right(rest, 1) = '"', false) AS whole,
       directory, name, date, left(rest, -1) AS description
FROM after_date;

DO $check$
DECLARE
    lines_of_file bigint := (SELECT trim(lines)::bigint FROM gondrell_line_count);
    rows_read bigint := (SELECT count(*) FROM gondrell_lines);
    first_broken_line bigint := (SELECT min(number) FROM gondrell_fields WHERE NOT whole);
BEGIN
    IF rows_read IS DISTINCT FROM lines_of_file THEN
        RAISE EXCEPTION 'the file has % lines, but % rows were read',
            coalesce(lines_of_file::text, 'no count of'), rows_read;
    END IF;
    IF first_broken_line IS NOT NULL THEN
        RAISE EXCEPTION 'line % is not four quoted fields', first_broken_line;
    END IF;
END
$check$;

INSERT INTO entries(directory, name, date, description)
SELECT directory, name, date, description FROM gondrell_fields ORDER BY number;
COMMIT;
