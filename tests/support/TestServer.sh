#!/bin/sh
# The PostgreSQL 15 server of a test run: one for the whole run, started before the tests that
# need it and stopped after them (the CTest fixture "pg_server").
#
#   TestServer.sh start INFO   makes a cluster in a new temporary folder, starts it on a Unix
#                              socket in that folder and on 127.0.0.1 (a free port), and writes
#                              INFO, the file the tests read:
#                                socket=<connection string over the socket>
#                                tcp=<connection string over TCP>
#                                password=<the role's password>
#                                folder=<the temporary folder>
#                                port=<the port>
#   TestServer.sh stop INFO    stops the server of INFO and removes its folder and INFO.
#   TestServer.sh halt INFO    stops the server of INFO at once, as a crash would (immediate
#                              mode), and keeps its folder: for a test that stops a server of
#                              its own, never the run's shared one.
#   TestServer.sh resume INFO  starts a halted server of INFO again, on the same port.
#
# The role "orvane" logs in with a password (scram-sha-256 on the socket and on TCP alike) and
# may create databases: every test makes one of its own. The server runs as an unprivileged
# user: as root, postgres (or nobody); otherwise the caller. Durability is off: the cluster
# lives only as long as the run. ORVANE_PG_DURABLE=1 keeps the server's defaults (fsync,
# synchronous commit), for benchmarks that compare it with the file.
set -eu

BIN=${ORVANE_PG_BIN:-/usr/lib/postgresql/15/bin}
cmd=${1:-}
info=${2:-}
[ -n "$cmd" ] && [ -n "$info" ] || { echo "usage: $0 start|stop|halt|resume INFO" >&2; exit 2; }

as_server() {
    if [ -n "$RUNAS" ]; then runuser -u "$RUNAS" -- "$@"; else "$@"; fi
}

field() { sed -n "s/^$1=//p" "$info" 2>/dev/null | head -n 1; }

stop() {
    folder=$(field folder)
    [ -n "$folder" ] || { rm -f "$info"; return 0; }
    RUNAS=$(stat -c %U "$folder" 2>/dev/null || true)
    [ "$(id -u)" -eq 0 ] || RUNAS=""
    if [ -f "$folder/data/postmaster.pid" ]; then
        as_server "$BIN/pg_ctl" -D "$folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$folder"
    rm -f "$info"
}

fail() {
    echo "test server: $*" >&2
    [ -n "${folder:-}" ] && [ -f "$folder/log" ] && sed 's/^/  server log: /' "$folder/log" >&2
    exit 1
}

# Starts the cluster of $folder on port $port.
launch() {
    # Without fsync a commit still reaches the operating system before it returns
    # (synchronous_commit stays on), so a server a test halts at once, as a crash would, keeps
    # every committed row when it starts again; only a crash of the machine would lose them.
    fast="-c fsync=off -c full_page_writes=off -c shared_buffers=32MB"
    [ "${ORVANE_PG_DURABLE:-0}" = 1 ] && fast=""
    as_server "$BIN/pg_ctl" -D "$folder/data" -l "$folder/log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$folder $fast \
-c max_connections=200" \
        start >/dev/null 2>&1
}

case $cmd in
stop)
    stop
    exit 0
    ;;
halt|resume)
    folder=$(field folder)
    port=$(field port)
    [ -n "$folder" ] && [ -n "$port" ] || { echo "test server: $info names no server" >&2; exit 1; }
    RUNAS=$(stat -c %U "$folder")
    [ "$(id -u)" -eq 0 ] || RUNAS=""
    if [ "$cmd" = halt ]; then
        as_server "$BIN/pg_ctl" -D "$folder/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
        [ ! -f "$folder/data/postmaster.pid" ] || { echo "test server: did not stop" >&2; exit 1; }
    else
        launch || fail "the server did not start again"
    fi
    exit 0
    ;;
start) ;;
*) echo "usage: $0 start|stop|halt|resume INFO" >&2; exit 2 ;;
esac

[ -x "$BIN/initdb" ] && [ -x "$BIN/pg_ctl" ] || fail "no PostgreSQL 15 in $BIN (scripts/setup.sh installs postgresql-15)"
# A server left by an interrupted run goes first.
[ -f "$info" ] && stop
mkdir -p "$(dirname "$info")"

RUNAS=""
if [ "$(id -u)" -eq 0 ]; then
    if id postgres >/dev/null 2>&1; then RUNAS=postgres; else RUNAS=nobody; fi
fi
# A short folder: the socket's path must stay within the system's limit.
folder=$(mktemp -d /tmp/orvane-pg.XXXXXX)
password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
umask 077
printf '%s\n' "$password" >"$folder/pwfile"
[ -n "$RUNAS" ] && chown -R "$RUNAS" "$folder"

as_server "$BIN/initdb" -D "$folder/data" -U orvane --pwfile="$folder/pwfile" -A scram-sha-256 -E UTF8 \
    --locale=C.UTF-8 --no-sync >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; fail "initdb failed"; }
rm -f "$folder/pwfile"
cat >"$folder/data/pg_hba.conf" <<EOF
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
EOF
[ -n "$RUNAS" ] && chown "$RUNAS" "$folder/data/pg_hba.conf"

# A free port: the server is tried on a few, since another run may take one meanwhile.
started=""
for attempt in 1 2 3 4 5; do
    port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
    if launch; then
        started=yes
        break
    fi
done
[ -n "$started" ] || fail "the server did not start"

# The role's password as the tests pass it; INFO is readable by the caller alone.
{
    echo "socket=host=$folder port=$port dbname=postgres user=orvane"
    echo "tcp=host=127.0.0.1 port=$port dbname=postgres user=orvane"
    echo "password=$password"
    echo "folder=$folder"
    echo "port=$port"
} >"$info"
chmod 600 "$info"
echo "test server: PostgreSQL 15 on $folder and 127.0.0.1:$port"
