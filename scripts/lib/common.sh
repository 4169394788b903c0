# shellcheck shell=bash
# Shared helpers for scripts/test and scripts/run. Source it; don't execute it.
# Progress lines go to stderr so that functions which print a value (free_port)
# stay usable in $(...).

REPO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
LOG_TAG=${LOG_TAG:-$(basename "$0")}

say() { printf '[%s] %s\n' "$LOG_TAG" "$*" >&2; }
die() { say "error: $*"; exit 1; }

# qt6-httpserver-dev needs qt6-websockets-dev for its CMake package, without depending on it.
SKYVEX_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libmariadb-dev
                 libsodium-dev mariadb-server mariadb-client clang libclang-rt-14-dev
                 fonts-liberation2 openssl qt6-httpserver-dev qt6-websockets-dev)
# Only the tests need these: the statistics page's browser test runs headless Chromium, and
# /metrics is checked by Prometheus' promtool.
SKYVEX_TEST_PACKAGES=(chromium prometheus)
# scripts/package: CPack's DEB generator finds the dependencies with dpkg-shlibdeps (dpkg-dev),
# telling programs by `file`; scripts/test-package runs lintian and systemd-analyze on it.
SKYVEX_PACKAGE_PACKAGES=(dpkg-dev file)
SKYVEX_PACKAGE_TEST_PACKAGES=(lintian systemd adduser)

# ensure_packages [MORE...]: installs whatever of SKYVEX_PACKAGES and MORE is missing.
ensure_packages() {
    local p missing=()
    for p in "${SKYVEX_PACKAGES[@]}" "$@"; do
        [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] \
            || missing+=("$p")
    done
    ((${#missing[@]})) || return 0

    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || die "missing packages and no sudo: ${missing[*]}"
        sudo=(sudo)
    fi
    say "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_dir DIR [extra cmake args...]
# Configures only when DIR has no build.ninja yet (ninja re-runs cmake itself
# when CMakeLists change); to change the extra args of an existing DIR, delete it.
configure_dir() {
    local dir=$1; shift
    if [[ ! -f $dir/build.ninja ]]; then
        say "configuring $dir"
        cmake -S "$REPO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
}

# build_dir DIR [extra cmake args...]: configure_dir, then build everything in it.
build_dir() {
    configure_dir "$@"
    say "building $1"
    cmake --build "$1" -j2
}

# free_port [FIRST]: prints a TCP port nothing uses. The random offset keeps
# two concurrent runs from racing for the same port. TIME-WAIT leftovers don't
# count: mariadbd binds with SO_REUSEADDR.
free_port() {
    local p=$(( ${1:-33306} + RANDOM % 1000 ))
    while ss -Htan exclude time-wait "sport = :$p" | grep -q .; do p=$((p + 1)); done
    echo "$p"
}

# --- throwaway / private MariaDB servers -------------------------------------
# The pid file and error log sit next to the data directory (DATADIR.pid,
# DATADIR.err), so DATADIR alone identifies a server.

# mariadbd refuses to run as root unless told --user=root.
_DB_USER_OPT=()
if ((EUID == 0)); then _DB_USER_OPT=(--user=root); fi

# True if PID is a live mariadbd. PID 1 here reaps slowly, so a dead server can
# linger as a zombie that kill -0 still accepts: read the state letter instead.
# The name check guards against a stale pid file whose pid was reused.
_db_alive() {
    local pid=$1 stat
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ $stat == *"(mariadbd) "* ]] || return 1
    stat=${stat##*) }
    [[ ${stat:0:1} != [ZX] ]]
}

_db_sql() { # SOCKET [mariadb args...]
    local sock=$1; shift
    mariadb --no-defaults -uroot --socket="$sock" --connect-timeout=5 "$@"
}

# db_init DATADIR
db_init() {
    local datadir
    datadir=$(realpath -m "$1")
    [[ -d $datadir/mysql ]] && return 0
    say "initialising MariaDB data in $datadir"
    mkdir -p "$datadir"
    # "normal" auth gives root an empty password over both socket and TCP.
    mariadb-install-db --no-defaults "${_DB_USER_OPT[@]}" --datadir="$datadir" \
        --skip-test-db --auth-root-authentication-method=normal \
        --skip-name-resolve --innodb-log-file-size=16M >"$datadir.install.log" 2>&1 \
        || { tail -n 30 "$datadir.install.log" >&2; die "mariadb-install-db failed"; }
}

# The test servers' clock runs five hours east of this machine's: a time written without the
# server's offset shows as a wrong time instead of passing by chance.
SKYVEX_TEST_DB_ZONE=+05:00

# db_start DATADIR SOCKET PORT [MARIADBD_OPTION...] — returns once root can run queries.
db_start() {
    local datadir sock=$2 port=$3 pid i
    local extra=("${@:4}")
    datadir=$(realpath -m "$1")
    local pidf=$datadir.pid log=$datadir.err

    if [[ -s $pidf ]] && _db_alive "$(<"$pidf")"; then
        pid=$(<"$pidf")
        say "MariaDB already running (pid $pid, data $datadir)"
    else
        rm -f "$pidf"
        mkdir -p "$(dirname "$sock")"
        say "starting MariaDB on 127.0.0.1:$port, socket $sock"
        # Started as a plain background job: a non-interactive shell makes it
        # ignore SIGINT, so Ctrl-C in the program's terminal leaves it alone.
        mariadbd --no-defaults "${_DB_USER_OPT[@]}" --datadir="$datadir" \
            --socket="$sock" --port="$port" --bind-address=127.0.0.1 \
            --skip-name-resolve --innodb-log-file-size=16M \
            --pid-file="$pidf" --log-error="$log" "${extra[@]}" </dev/null >/dev/null 2>&1 &
        pid=$!
        for ((i = 0; ; i++)); do
            if mariadb-admin --no-defaults --socket="$sock" --connect-timeout=1 \
                    ping >/dev/null 2>&1; then
                break
            fi
            if ! _db_alive "$pid" || ((i >= 300)); then
                _db_alive "$pid" && kill -TERM "$pid" 2>/dev/null
                say "MariaDB did not come up; last lines of $log:"
                tail -n 30 "$log" >&2 2>/dev/null
                return 1
            fi
            sleep 0.1
        done
    fi
    # ping succeeds even when access is denied, so prove the credentials too.
    _db_sql "$sock" -e 'SELECT 1' >/dev/null \
        || { say "MariaDB at $sock is up but root cannot log in without a password"; return 1; }
}

# db_stop DATADIR — waits until the process has really exited.
db_stop() {
    local datadir pid i
    datadir=$(realpath -m "$1")
    local pidf=$datadir.pid
    pid=$(cat "$pidf" 2>/dev/null) || true
    if ! _db_alive "$pid"; then
        say "no MariaDB running for $datadir"
        rm -f "$pidf"
        return 0
    fi
    say "stopping MariaDB (pid $pid)"
    kill -TERM "$pid" 2>/dev/null || true
    for ((i = 0; i < 600; i++)); do
        _db_alive "$pid" || { rm -f "$pidf"; return 0; }
        sleep 0.1
    done
    say "MariaDB (pid $pid) ignored SIGTERM for 60 s; killing it"
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$pidf"
}

# db_load_schema SOCKET [SQL_FILE] — defaults to db/schema.sql of the repo.
db_load_schema() {
    local sock=$1 file=${2:-$REPO_ROOT/db/schema.sql}
    [[ -f $file ]] || die "schema file $file not found"
    say "loading ${file#"$REPO_ROOT"/}"
    _db_sql "$sock" <"$file"
}
