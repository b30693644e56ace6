#!/usr/bin/env bash
# Times gondrell-load against the databases' own CSV import of the same
# database import file: sqlite3's .import --csv and psql's \copy into a
# PostgreSQL server of the script's own, and the loader from code page 437
# (its default) and as UTF-8. Checks that every load stored every line.
#   bench/load_speed.sh [lines [rounds]]     defaults: 1000000 lines, 5 rounds
# The loads of a round run one after another, so that a slow moment of the
# machine falls on all of them alike; figures are medians over the rounds.
# Peak KB is the largest resident size of the client and the programs it
# starts (SQLite does all its work there; PostgreSQL's server is not in it).
set -euo pipefail
cd "$(dirname "$0")/.."

lines=${1:-1000000}
runs=${2:-5}
build=build-bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DINDEX_BUILD_TESTS=OFF \
    -DINDEX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
[[ -x $build/gondrell-load ]] ||
    { echo "gondrell-load was not built: install libsqlite3-dev and libpq-dev" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
server=()
cleanup() {
    if [[ -e $work/pg/data/postmaster.pid ]]; then
        "${server[@]}" "$pg/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk -f bench/median.awk; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# About 57 bytes of source make a line of the file; the generator's source is
# cut to the lines asked for.
"$build/generate_index" $((lines * 64)) 1 >"$work/index.txt"
"$build/gondrell" "$work/index.txt" "$work/whole.csv" >/dev/null
head -n "$lines" "$work/whole.csv" >"$work/entries.csv"
rm "$work/whole.csv" "$work/index.txt"
[[ $(wc -l <"$work/entries.csv") == "$lines" ]] ||
    { echo "the source gave too few lines" >&2; exit 1; }
echo "File: $(stat -c %s "$work/entries.csv") bytes, $lines lines; $runs rounds"

# The server runs as postgres when the script runs as root, which it refuses.
pg=$(find /usr/lib/postgresql -path '*/bin/initdb' 2>/dev/null | sort -V | tail -1 |
    xargs -r dirname)
[[ -n $pg ]] || { echo "no PostgreSQL server programs in /usr/lib/postgresql/*/bin" >&2; exit 1; }
mkdir "$work/pg"
if ((EUID == 0)); then
    chown postgres "$work/pg"
    server=(runuser -u postgres --)
fi
"${server[@]}" "$pg/initdb" -D "$work/pg/data" -A trust -U postgres -E UTF8 --locale=C >/dev/null
"${server[@]}" "$pg/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-k $work/pg -c listen_addresses=''" start >/dev/null
psql_bench=(psql -h "$work/pg" -U postgres -d postgres -X -q -v ON_ERROR_STOP=1)

table="CREATE TABLE entries(directory TEXT, name TEXT, date TEXT, description TEXT);"
names=(sqlite_csv sqlite_437 sqlite_utf8 postgresql_csv postgresql_437 postgresql_utf8)
conninfo="host=$work/pg user=postgres dbname=postgres"

# An empty table before each load, made outside the time taken.
reset() {
    case $1 in
    sqlite_*) rm -f "$work/collection.db" && sqlite3 "$work/collection.db" "$table" ;;
    postgresql_*)
        PGOPTIONS="-c client_min_messages=warning" "${psql_bench[@]}" \
            -c "DROP TABLE IF EXISTS entries" -c "$table"
        ;;
    esac
}

# The command of each load, in the array command.
load_command() {
    local file=$work/entries.csv
    local loader=$build/gondrell-load
    case $1 in
    sqlite_csv) command=(sqlite3 "$work/collection.db" ".import --csv $file entries") ;;
    sqlite_437) command=("$loader" sqlite "$work/collection.db" "$file") ;;
    sqlite_utf8) command=("$loader" --code-page UTF-8 sqlite "$work/collection.db" "$file") ;;
    postgresql_csv)
        command=("${psql_bench[@]}" -c "\\copy entries FROM '$file' WITH (FORMAT csv)")
        ;;
    postgresql_437) command=("$loader" postgresql "$conninfo" "$file") ;;
    postgresql_utf8) command=("$loader" --code-page UTF-8 postgresql "$conninfo" "$file") ;;
    esac
}

stored() {
    case $1 in
    sqlite_*) sqlite3 "$work/collection.db" "SELECT count(*) FROM entries" ;;
    postgresql_*) "${psql_bench[@]}" -A -t -c "SELECT count(*) FROM entries" ;;
    esac
}

for name in "${names[@]}"; do : >"$work/$name.times"; done
for _ in $(seq "$runs"); do
    for name in "${names[@]}"; do
        reset "$name"
        load_command "$name"
        "$build/measure" "${command[@]}" >>"$work/$name.times"
        [[ $(stored "$name") == "$lines" ]] ||
            { echo "$name did not store every line" >&2; exit 1; }
    done
done

echo
echo "| load | wall s | user s | system s | peak KB | wall / the database's CSV import |"
echo "|---|---|---|---|---|---|"
for name in "${names[@]}"; do
    if grep -qv ' 0$' "$work/$name.times"; then
        echo "$name failed" >&2
        exit 1
    fi
    figures=()
    for column in 1 2 3 4; do
        figures+=("$(cut -d' ' -f"$column" "$work/$name.times" | median)")
    done
    [[ $name == *_csv ]] && plain=${figures[0]}
    case $name in
    sqlite_csv) label="sqlite3 .import --csv" ;;
    postgresql_csv) label="psql \\copy ... (FORMAT csv)" ;;
    *_437) label="gondrell-load ${name%_*}, code page 437" ;;
    *_utf8) label="gondrell-load ${name%_*}, UTF-8" ;;
    esac
    echo "| $label | ${figures[0]} | ${figures[1]} | ${figures[2]} | ${figures[3]} |" \
        "$(ratio "${figures[0]}" "$plain") |"
done
