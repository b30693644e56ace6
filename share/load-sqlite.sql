-- Loads a database import file written by gondrell into the table entries
-- (created when missing, appended to otherwise), every field exactly as the
-- program wrote it, decoded from the DOS code page into UTF-8:
--
--   INDEX_FILE=entries.csv INDEX_CODE_PAGE=850 sqlite3 collection.db < load-sqlite.sql
--
-- INDEX_CODE_PAGE is the code page the source index was written in, 437 when
-- it is not set (iconv also knows 850 and 866). The file's name reaches the
-- commands below only as "$INDEX_FILE" inside double quotes, expanded by the
-- shell that runs them, so no character of the name is read as shell syntax.
--
-- The fields are not escaped, so no CSV reader can load them: each line is
-- read whole (no byte of the file is the column separator, a Ctrl-Z), and cut
-- at the first three "," behind its opening quote, the closing quote ending
-- the description. When the directory, the first word or the second word
-- holds "," or ends in ", that field is cut short and the rest goes to the
-- next: the file cannot tell such a line apart from one of other fields.
--
-- The load is one transaction. When the rows read differ from the lines of
-- the file, or a line is not four quoted fields ending in CR LF, it says so
-- and stops with a failed check (status 1), and entries is left as it was.

.bail on
BEGIN;
CREATE TABLE IF NOT EXISTS entries(directory TEXT, name TEXT, date TEXT, description TEXT);
CREATE TEMP TABLE gondrell_lines(line TEXT);
CREATE TEMP TABLE gondrell_line_count(lines TEXT);

.mode ascii
.separator "\032" "\n"
.import '|wc -l < "${INDEX_FILE:?not set: name the file to load}"' gondrell_line_count
.import '|iconv -f "CP${INDEX_CODE_PAGE:-437}" -t UTF-8 -- "$INDEX_FILE"' gondrell_lines
.mode list
.separator "|" "\n"

-- A line's rowid is its number in the file. The body is the text behind the
-- opening quote without the CR; a line with no directory gets an empty one.
CREATE TEMP TABLE gondrell_fields AS
WITH opened AS (
    SELECT rowid AS number,
           CASE WHEN substr(line, -1) <> char(13) THEN NULL
                WHEN substr(line, 1, 1) = '"' THEN substr(line, 2, length(line) - 2)
                WHEN substr(line, 1, 2) = ',"' THEN '"' || substr(line, 1, length(line) - 1)
           END AS body
    FROM gondrell_lines),
directory_cut AS (SELECT number, body AS rest, instr(body, '","') AS at FROM opened),
after_directory AS (
    SELECT number, at > 0 AS whole, substr(rest, 1, at - 1) AS directory,
           substr(rest, at + 3) AS rest
    FROM directory_cut),
name_cut AS (SELECT *, instr(rest, '","') AS at FROM after_directory),
after_name AS (
    SELECT number, whole AND at > 0 AS whole, directory, substr(rest, 1, at - 1) AS name,
           substr(rest, at + 3) AS rest
    FROM name_cut),
date_cut AS (SELECT *, instr(rest, '","') AS at FROM after_name),
after_date AS (
    SELECT number, whole AND at > 0 AS whole, directory, name, substr(rest, 1, at - 1) AS date,
           substr(rest, at + 3) AS rest
    FROM date_cut)
SELECT number, coalesce(whole AND substr(rest, -1) = '"', 0) AS whole,
       directory, name, date, substr(rest, 1, length(rest) - 1) AS description
FROM after_date;

CREATE TEMP VIEW gondrell_counts AS SELECT
    (SELECT CAST(trim(lines) AS INTEGER) FROM gondrell_line_count) AS lines_of_file,
    (SELECT count(*) FROM gondrell_lines) AS rows_read,
    (SELECT min(number) FROM gondrell_fields WHERE NOT whole) AS first_broken_line;
CREATE TEMP TABLE gondrell_check(
    lines_of_file INTEGER, rows_read INTEGER, first_broken_line INTEGER,
    CONSTRAINT "the rows read differ from the lines of the file" CHECK (rows_read IS lines_of_file),
    CONSTRAINT "a line is not four quoted fields ending in CR LF"
        CHECK (first_broken_line IS NULL));
SELECT printf('the file has %s lines, but %d rows were read', ifnull(lines_of_file, 'no count of'),
              rows_read)
FROM gondrell_counts WHERE rows_read IS NOT lines_of_file;
SELECT printf('line %d is not four quoted fields ending in CR LF', first_broken_line)
FROM gondrell_counts WHERE first_broken_line IS NOT NULL;
INSERT INTO gondrell_check SELECT * FROM gondrell_counts;

INSERT INTO entries(directory, name, date, description)
SELECT directory, name, date, description FROM gondrell_fields ORDER BY number;
DROP VIEW gondrell_counts;
DROP TABLE gondrell_check;
DROP TABLE gondrell_fields;
DROP TABLE gondrell_line_count;
DROP TABLE gondrell_lines;
COMMIT;
