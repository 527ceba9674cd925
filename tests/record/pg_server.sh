# SPDX-License-Identifier: GPL-3.0-or-later
# A PostgreSQL server of a test's own, sourced by the record tests: initdb
# and pg_ctl from Debian's postgresql package, run as an unprivileged user
# (nobody when the test runs as root), listening on a free loopback port and
# a private socket folder, with a password for TCP logins.
#   pg_start        sets pg_dir, pg_port, pg_url (postgresql://...) or
#                   returns 77 with the reason on stderr when no server can run
#   pg_stop, pg_restart, pg_halt (stopped, data kept), pg_resume
pg_bin=
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  [ -x "$d/initdb" ] && { pg_bin=$d; break; }
done
pg_as=()
pg_user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  pg_user=nobody
  pg_as=(runuser -u nobody --)
fi

pg_start() {
  if [ -z "$pg_bin" ]; then
    echo "no PostgreSQL server programs (initdb, pg_ctl): scripts/install-packages.sh installs postgresql" >&2
    return 77
  fi
  pg_dir=$(mktemp -d /tmp/torva32-pg-XXXXXX)
  chmod 700 "$pg_dir"
  mkdir "$pg_dir/sock"
  pg_password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  echo "$pg_password" >"$pg_dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown -R nobody "$pg_dir"
  if ! "${pg_as[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U torva32 --pwfile="$pg_dir/pwfile" \
      --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-instructions >"$pg_dir/initdb.log" 2>&1; then
    cat "$pg_dir/initdb.log" >&2
    echo "initdb failed as $pg_user" >&2
    return 77
  fi
  rm -f "$pg_dir/pwfile"
  pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  pg_resume || return 77
  pg_url="postgresql://torva32:$pg_password@127.0.0.1:$pg_port/postgres"
}

# Starts the server on its data again (after pg_halt).
pg_resume() {
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w -t 30 \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_dir/sock -c max_connections=200" start \
    >/dev/null 2>&1 || { cat "$pg_dir/server.log" >&2; echo "the test's PostgreSQL server did not start" >&2; return 1; }
}

# Stops the server, closing every connection; its data stays.
pg_halt() {
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null 2>&1
}

pg_stop() {
  [ -n "${pg_dir:-}" ] || return 0
  pg_halt
  rm -rf "$pg_dir"
  pg_dir=
}
