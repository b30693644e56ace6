-- Loads a database import file written by gondrell into the table entries
-- (created when missing, appended to otherwise), every field exactly as the
-- program wrote it, decoded from the DOS code page into UTF-8:
--
--   INDEX_FILE=entries.csv INDEX_CODE_PAGE=850 sqlite3 collection.db < load-sqlite.sql
--
-- INDEX_CODE_PAGE is the code page the source index was written in: 437 when
-- it is not set, any other number iconv knows as CP<number> (850, 866, ...),
-- or UTF-8 (utf8, in any case) for an index kept in UTF-8, which is loaded
-- as it is once every line is found to be valid UTF-8. Needs sh, wc, split,
-- iconv and mawk.
--
-- The fields are not escaped, so no CSV reader can load them. The command
-- below cuts each line in a stream before sqlite3 sees it: iconv decodes the
-- file in pieces of whole lines that split hands it (iconv reads all of its
-- input before it writes any; in pieces, a load takes a few megabytes however
-- long the file), and mawk cuts each line at the first three "," behind its
-- opening quote (a line with no directory begins with ,"), the closing quote
-- ending the description, and hands on the four fields separated by a Ctrl-Z,
-- a byte the file cannot hold since it ends the source. When the directory,
-- the first word or the second word holds "," or ends in ", that field is cut
-- short and the rest goes to the next: the file cannot tell such a line apart
-- from one of other fields. The file's name reaches the command only as "$f"
-- inside double quotes and in redirections, so that no character of it is
-- read as shell syntax and a file named - is read like any other.
--
-- Each line's row is marked r in a column of its own before the directory
-- (sqlite3 would take a row whose first field is empty for a blank line), and
-- mawk ends the stream with a row of its own marked !: empty when the whole
-- file was cut, otherwise the reason for refusing it (the file or the code
-- page, a line that is not four quoted fields ending in CR LF, a directory
-- neither empty nor beginning with win3, a line that is not valid UTF-8 or
-- that iconv cannot decode, a last line without its line end). A byte that
-- the code page leaves undefined stops iconv: behind what it wrote comes a
-- lone FFh, which its UTF-8 cannot hold, and mawk names the line that iconv
-- stopped in. The load is one transaction: on a refusal, or when an existing
-- entries has a column that is not text (SQLite would turn 000412 into 412),
-- it prints the reason and stops with a failed check (status 1), and entries
-- is left as it was.

.bail on
BEGIN;
CREATE TEMP TABLE gondrell_check(
    refusal TEXT CONSTRAINT "the file was refused" CHECK (refusal IS NULL));
CREATE TEMP VIEW gondrell_table_refusal AS
SELECT 'the table entries must have the text columns directory, name, date and description'
    AS refusal
WHERE EXISTS (SELECT 1 FROM pragma_table_info('entries'))
  AND (SELECT count(*) FROM pragma_table_info('entries')
       WHERE lower(name) IN ('directory', 'name', 'date', 'description')
         AND type NOT LIKE '%INT%'
         AND (type LIKE '%CHAR%' OR type LIKE '%CLOB%' OR type LIKE '%TEXT%')) < 4;
SELECT refusal FROM gondrell_table_refusal;
INSERT INTO gondrell_check SELECT refusal FROM gondrell_table_refusal;

CREATE TABLE IF NOT EXISTS entries(directory TEXT, name TEXT, date TEXT, description TEXT);
CREATE TEMP TABLE gondrell_rows(kind TEXT, directory TEXT, name TEXT, date TEXT, description TEXT);
.mode ascii
.separator "\032" "\n"
.import '|a="function printable(text) { gsub(/[^ -~]/, \"?\", text); return text } function finish(refusal) { if (escape) gsub(/\\\\/, \"&&\", refusal); print \"!\\032\\032\\032\\032\" refusal; exit } function refuse_line(number, what) { finish(\"line \" number \" \" what) } function cut(line, number, last, body) { last = length(line); if (substr(line, last) != \"\\r\" || index(line, \"\\032\") || index(line, \"\\0\")) refuse_line(number, \"is not four quoted fields ending in CR LF\"); if (substr(line, 1, 1) == \"\\\"\") body = substr(line, 2, last - 3); else if (substr(line, 1, 2) == \",\\\"\") body = \"\\\"\" substr(line, 1, last - 2); else refuse_line(number, \"is not four quoted fields ending in CR LF\"); if (!sub(/\",\"/, \"\\032\", body) || !sub(/\",\"/, \"\\032\", body) || !sub(/\",\"/, \"\\032\", body) || substr(line, last - 1, 1) != \"\\\"\") refuse_line(number, \"is not four quoted fields ending in CR LF\"); if (substr(body, 1, 1) != \"\\032\" && substr(body, 1, 4) != \"win3\") refuse_line(number, \"is not a gondrell line: its directory is neither empty nor begins with win3\"); if (utf8 && line ~ /[\\200-\\377]/ && line !~ /^([\\001-\\177]|[\\302-\\337][\\200-\\277]|\\340[\\240-\\277][\\200-\\277]|[\\341-\\354\\356\\357][\\200-\\277][\\200-\\277]|\\355[\\200-\\237][\\200-\\277]|\\360[\\220-\\277][\\200-\\277][\\200-\\277]|[\\361-\\363][\\200-\\277][\\200-\\277][\\200-\\277]|\\364[\\200-\\217][\\200-\\277][\\200-\\277])*\$/) refuse_line(number, \"is not valid UTF-8\"); if (escape && index(body, \"\\\\\")) gsub(/\\\\/, \"&&\", body); print \"r\\032\" body } BEGIN { if (refused == \"unset\") finish(\"INDEX_FILE is not set: name the file to load\"); if (refused == \"file\") finish(\"cannot read the file to load: \" printable(ENVIRON[\"INDEX_FILE\"])); if (refused == \"code_page\") finish(\"unknown code page: INDEX_CODE_PAGE=\" printable(ENVIRON[\"INDEX_CODE_PAGE\"])); while ((getline line) > 0) { if (!utf8 && line == \"\\377\") refuse_line(NR - 1, \"cannot be decoded from code page \" code_page); if (NR > 1) cut(held, NR - 1); held = line } if (NR < lines) finish(\"the file has \" lines \" lines, but only \" NR \" were read\"); if (NR > lines) refuse_line(NR, \"is not four quoted fields ending in CR LF\"); if (NR) cut(held, NR); finish(\"\") }"; f=${INDEX_FILE-}; p=${INDEX_CODE_PAGE:-437}; case $p in [Uu][Tt][Ff]8|[Uu][Tt][Ff]-8) p=UTF-8;; esac; export LC_ALL=C; if [ -z "$f" ]; then mawk -v refused=unset "$a" < /dev/null; elif [ ! -f "$f" ] || [ ! -r "$f" ]; then mawk -v refused=file "$a" < /dev/null; elif [ "$p" = UTF-8 ]; then mawk -v utf8=1 -v lines="$(wc -l < "$f")" "$a" < "$f"; elif case $p in *[!0-9]*) true;; *) ! iconv -f "CP$p" -t UTF-8 < /dev/null > /dev/null 2>&1;; esac; then mawk -v refused=code_page "$a" < /dev/null; else SHELL=/bin/sh split -C 4194304 --filter="iconv -f CP$p -t UTF-8 2> /dev/null || printf \"\\\\n\\\\377\\\\n\"" < "$f" | mawk -v code_page="$p" -v lines="$(wc -l < "$f")" "$a"; fi' gondrell_rows
.mode list
.separator "|" "\n"

-- A stream that ends without mawk's last row was cut short.
CREATE TEMP VIEW gondrell_stream_refusal AS
SELECT refusal FROM (
    SELECT coalesce(min(description), 'the file was not read to its end') AS refusal
    FROM gondrell_rows WHERE kind = '!')
WHERE refusal <> '';
SELECT refusal FROM gondrell_stream_refusal;
INSERT INTO gondrell_check SELECT refusal FROM gondrell_stream_refusal;

INSERT INTO entries(directory, name, date, description)
SELECT directory, name, date, description FROM gondrell_rows WHERE kind = 'r'
ORDER BY rowid;
DROP VIEW gondrell_stream_refusal;
DROP VIEW gondrell_table_refusal;
DROP TABLE gondrell_rows;
DROP TABLE gondrell_check;
COMMIT;
