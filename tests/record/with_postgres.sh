#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs COMMAND with a PostgreSQL server of its own: TORVA32_TEST_PG holds the
# connection string while it runs. Exit status 77 (skipped) when no server
# can be started here.
#   with_postgres.sh COMMAND [ARGS...]
. "$(dirname "$0")/pg_server.sh"
trap pg_stop EXIT
pg_start || exit 77
TORVA32_TEST_PG=$pg_url "$@"
