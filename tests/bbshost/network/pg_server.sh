#!/usr/bin/env bash
# pg_server.sh start|stop INFO_FILE - a PostgreSQL server for one test run.
#
# start: makes a temporary folder, initdb's a cluster in it and starts the
# server on a Unix socket in that folder only (no TCP port), then writes the
# folder's path into INFO_FILE; the tests connect with host=<folder> and make
# a database of their own. The server never runs as root: when this script
# does, the folder is given to an unprivileged user (nobody) and initdb,
# pg_ctl and the server run as that user.
# stop: stops the server INFO_FILE names (immediate shutdown: nothing in it
# is kept) and removes its folder.
# The fault tests, on a server of their own:
# kill: kill -9 of the server's main process and of each of its children
# (by process id), as a crash of the machine's database would leave it.
# down: a fast shutdown, the folder kept. up: starts the server of the
# folder again (after kill or down) and waits until it takes connections.
set -euo pipefail
action=${1:?usage: pg_server.sh start|stop|kill|down|up INFO_FILE}
info=${2:?usage: pg_server.sh start|stop INFO_FILE}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg_server.sh: no PostgreSQL server programs under /usr/lib/postgresql (install postgresql)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

server_options() {
  printf '%s' "-c listen_addresses='' -c unix_socket_directories='$1' -c max_connections=200 -c shared_buffers=64MB"
}

folder_of_info() {
  [ -f "$info" ] || { echo "pg_server.sh: no $info" >&2; exit 1; }
  folder=$(cat "$info")
  case $folder in /tmp/velko-pg.*) ;; *) echo "pg_server.sh: $info names no test server folder" >&2; exit 1 ;; esac
}

case $action in
kill)
  folder_of_info
  main=$(head -n 1 "$folder/data/postmaster.pid")
  children=$(ps -o pid= --ppid "$main" || true)
  kill -9 "$main" $children 2>/dev/null || true
  # Until every process of the server is gone (its socket file stays).
  for _ in $(seq 1 100); do
    alive=0
    for p in $main $children; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.05
  done
  ;;
down)
  folder_of_info
  as_server "$bindir/pg_ctl" -D "$folder/data" -m fast -w -t 60 stop >/dev/null
  ;;
up)
  folder_of_info
  as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "$(server_options "$folder")" start >/dev/null || { tail -n 20 "$folder/server.log" >&2; exit 1; }
  ;;
start)
  # A server an earlier start left (ctest --repeat runs the fixture's start
  # once per round and its stop once) is stopped first: one per INFO_FILE.
  [ -f "$info" ] && "$0" stop "$info"
  folder=$(mktemp -d /tmp/velko-pg.XXXXXX)
  chmod 755 "$folder"
  [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$folder"
  as_server "$bindir/initdb" -D "$folder/data" -U velko -A trust -E UTF8 --no-locale \
    --no-sync >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
  # The tests' own role is trusted; any other role logs in with its
  # password, so that the tests can see a password reach the server.
  printf 'local all velko trust\nlocal all all scram-sha-256\n' >"$folder/data/pg_hba.conf"
  [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$folder/data/pg_hba.conf"
  # fsync stays on: the fault tests kill the server and count on what it
  # committed.
  as_server "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "$(server_options "$folder")" start >/dev/null || { cat "$folder/server.log" >&2; exit 1; }
  printf '%s\n' "$folder" >"$info"
  echo "PostgreSQL running in $folder"
  ;;
stop)
  [ -f "$info" ] || exit 0
  folder=$(cat "$info")
  rm -f "$info"
  case $folder in /tmp/velko-pg.*) ;; *) echo "pg_server.sh: $info names no test server folder" >&2; exit 1 ;; esac
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" -D "$folder/data" -m immediate -w -t 60 stop >/dev/null || true
  fi
  rm -rf "$folder"
  ;;
*) echo "usage: pg_server.sh start|stop|kill|down|up INFO_FILE" >&2; exit 2 ;;
esac
