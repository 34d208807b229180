#!/usr/bin/env bash
# A throwaway MariaDB server for tests, the demo and the benchmarks.
#   sandbox.sh start   create (once) and start the server; a second start is harmless
#   sandbox.sh stop    stop that server by its PID (the data folder stays for reuse)
#   sandbox.sh env     print the variables the tests read
#   sandbox.sh purge   stop and delete the data folder
# DALMOSET_SANDBOX_SERVER_OPTIONS adds options to the server (e.g. "--log-bin --server-id=1").
# It never touches the system's own MariaDB service.
set -euo pipefail

DIR="${DALMOSET_SANDBOX_DIR:-/tmp/dalmoset-sandbox-$(id -u)}"
DATA="$DIR/data"
SOCK="$DIR/mysqld.sock"
PIDFILE="$DIR/mysqld.pid"
ENVFILE="$DIR/env"
LOG="$DIR/mysqld.log"
TLS="$DIR/tls"

find_bin() {
  for b in "$@"; do
    if command -v "$b" >/dev/null 2>&1; then command -v "$b"; return 0; fi
    for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      [ -x "$d/$b" ] && { echo "$d/$b"; return 0; }
    done
  done
  return 1
}

running() {
  [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null
}

free_port() {
  local p
  for p in $(seq 33060 33160); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

# A CA of its own and a server certificate for 127.0.0.1 and localhost, made once: the tests
# connect over TLS and verify the server as a deployment would.
make_certificates() {
  [ -f "$TLS/server-cert.pem" ] && [ -f "$TLS/ca.pem" ] && return 0
  command -v openssl >/dev/null 2>&1 || { echo "sandbox: openssl not found (run scripts/setup.sh)" >&2; exit 1; }
  rm -rf "$TLS"; mkdir -p "$TLS"; chmod 700 "$TLS"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -days 3650 -subj "/CN=Dalmoset sandbox CA" \
    -keyout "$TLS/ca-key.pem" -out "$TLS/ca.pem" >"$TLS/openssl.log" 2>&1 \
    || { cat "$TLS/openssl.log" >&2; exit 1; }
  openssl req "${ec[@]}" -subj "/CN=localhost" -keyout "$TLS/server-key.pem" -out "$TLS/server.csr" \
    >>"$TLS/openssl.log" 2>&1 || { cat "$TLS/openssl.log" >&2; exit 1; }
  printf '%s\n' "subjectAltName=IP:127.0.0.1,DNS:localhost" "basicConstraints=CA:FALSE" \
    "keyUsage=digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$TLS/server.ext"
  openssl x509 -req -in "$TLS/server.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca-key.pem" -CAcreateserial \
    -days 3650 -extfile "$TLS/server.ext" -out "$TLS/server-cert.pem" >>"$TLS/openssl.log" 2>&1 \
    || { cat "$TLS/openssl.log" >&2; exit 1; }
  rm -f "$TLS/server.csr"
}

client() {
  local mariadb; mariadb=$(find_bin mariadb mysql)
  "$mariadb" --no-defaults --protocol=socket -S "$SOCK" -uroot "$@"
}

start() {
  mkdir -p "$DIR"; chmod 700 "$DIR"
  if running; then return 0; fi
  local mariadbd installdb
  mariadbd=$(find_bin mariadbd mysqld) || { echo "sandbox: mariadbd not found (run scripts/setup.sh)" >&2; exit 1; }
  installdb=$(find_bin mariadb-install-db mysql_install_db) || { echo "sandbox: mariadb-install-db not found" >&2; exit 1; }
  local fresh=0
  if [ ! -d "$DATA/mysql" ]; then
    rm -rf "$DATA"; mkdir -p "$DATA"
    "$installdb" --no-defaults --datadir="$DATA" --auth-root-authentication-method=normal \
      --skip-test-db --user="$(id -un)" >"$DIR/install.log" 2>&1 \
      || { cat "$DIR/install.log" >&2; exit 1; }
    fresh=1
  fi
  make_certificates
  local port password
  port=$(free_port)
  if [ -f "$DIR/password" ]; then password=$(cat "$DIR/password")
  else password="${DALMOSET_DB_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)}"; fi
  "$mariadbd" --no-defaults --datadir="$DATA" --socket="$SOCK" --pid-file="$PIDFILE" \
    --bind-address=127.0.0.1 --port="$port" --user="$(id -un)" \
    --innodb-buffer-pool-size=512M --innodb-log-file-size=256M --innodb-flush-log-at-trx-commit=2 \
    --max-allowed-packet=256M --skip-name-resolve --log-error="$LOG" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --ssl-ca="$TLS/ca.pem" --ssl-cert="$TLS/server-cert.pem" --ssl-key="$TLS/server-key.pem" \
    ${DALMOSET_SANDBOX_SERVER_OPTIONS:-} >/dev/null 2>&1 &
  local i
  for i in $(seq 1 120); do
    if [ -S "$SOCK" ] && client -p"$password" -e 'SELECT 1' >/dev/null 2>&1; then break; fi
    if [ $fresh = 1 ] && [ -S "$SOCK" ] && client -e 'SELECT 1' >/dev/null 2>&1; then break; fi
    sleep 0.5
  done
  if [ $fresh = 1 ] || [ ! -f "$DIR/password" ]; then
    client -e "ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
      CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$password';
      DROP USER IF EXISTS 'root'@'::1', 'root'@'$(hostname)', ''@'localhost', ''@'$(hostname)';
      GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;" \
      || { echo "sandbox: could not set the root password" >&2; cat "$LOG" >&2; exit 1; }
    umask 077; echo "$password" >"$DIR/password"
  fi
  client -p"$(cat "$DIR/password")" -e 'SELECT 1' >/dev/null 2>&1 \
    || { echo "sandbox: server did not come up" >&2; tail -20 "$LOG" >&2; exit 1; }
  umask 077
  cat >"$ENVFILE" <<ENV
export DALMOSET_DB_HOST=127.0.0.1
export DALMOSET_DB_PORT=$port
export DALMOSET_DB_USER=root
export DALMOSET_DB_PASSWORD=$(cat "$DIR/password")
export DALMOSET_DB_SOCKET=$SOCK
export DALMOSET_DB_SSL_CA=$TLS/ca.pem
ENV
}

stop() {
  if running; then
    local pid; pid=$(cat "$PIDFILE")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$ENVFILE"
}

case "${1:-}" in
  start) start; cat "$ENVFILE" ;;
  stop) stop ;;
  env) running || { echo "sandbox: not running (scripts/sandbox.sh start)" >&2; exit 1; }; cat "$ENVFILE" ;;
  purge) stop; rm -rf "$DIR" ;;
  *) echo "usage: $0 start|stop|env|purge" >&2; exit 2 ;;
esac
