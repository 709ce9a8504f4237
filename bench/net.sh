#!/usr/bin/env bash
# The network walks and searches beside curl: a 500-page document walked and saved by the real
# download worker and a 20-page search by the real search worker, each against the sample
# service, beside curl fetching the same pages one after another over one kept-alive
# connection from the same service process. The walk is measured twice: over plain HTTP, and
# over https from the service's TLS port beside curl trusting the build's test authority
# (build/<preset>/tls/ca.pem) over one kept-alive TLS connection. Medians of 5 runs after a
# warm-up; the mark is ours at most 1.15 x curl's wall time. --no-configure: bench/run.sh has configured the build
# already. Other arguments go to net_bench (e.g. --runs 9 --verbose). PAGELIFT_BENCH_BUILD=<dir>
# uses that configured build folder instead of the default preset's (implies --no-configure).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PAGELIFT_BENCH_BUILD:-}
if [ "${1:-}" = --no-configure ]; then
  shift
elif [ -z "$build" ]; then
  ./tools/install-deps.sh
  cmake --preset default -DPAGELIFT_BUILD_BENCH=ON >/dev/null
fi
if [ -n "$build" ]; then
  cmake --build "$build" --target net_bench sample-service
else
  build=build/default
  cmake --build --preset default --target net_bench sample-service
fi

work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sample service on two free loopback ports, plain and TLS, its certificate issued by the
# build's test authority; its first line names the plain address, whose rules file names the
# TLS one.
ca="$build/tls/ca.pem"
"$build/tools/sample-service/sample-service" --port 0 --tls-port 0 --tls-dir "$build/tls" --quiet \
  >"$work/service.log" 2>&1 &
service_pid=$!
url=
for _ in $(seq 100); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$work/service.log" | head -n 1 || true)
  [ -n "$url" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "net.sh: the sample service did not start:" >&2
  cat "$work/service.log" >&2
  exit 1
fi

"$build/bench/net_bench" --service "$url" --ca "$ca" --pages 500 --search-hits 200 --search-pages 20 --runs 5 "$@"
