#!/usr/bin/env bash
# Builds Pagelift against the sample service and starts it.
#
#   ./run.sh          install what is missing, build the demo preset, start the sample service
#                     in the background and Pagelift from a portable folder; without a display
#                     (neither DISPLAY nor WAYLAND_DISPLAY) run the tour instead
#   ./run.sh --tour   run the tour even with a display
#   ./run.sh --docs   run the tour and put its pictures into docs/tour (the README's pictures)
#
# The demo build talks to the sample service on 127.0.0.1 only: port 8765, and over TLS on
# port 8766 for the documents' text pages, trusting the build's test authority (build/demo/tls).
set -euo pipefail
cd "$(dirname "$0")"

mode=app
case "${1:-}" in
  "") [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && mode=tour ;;
  --tour) mode=tour ;;
  --docs) mode=docs ;;
  -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

port=8765
tls_port=8766
demo=build/demo
service_url="http://127.0.0.1:$port"
tls_url="https://127.0.0.1:$tls_port"

./tools/install-deps.sh
mkdir -p "$demo"
echo "Building the demo preset (log: $demo/build.log) ..."
if ! { cmake --preset demo && cmake --build --preset demo; } >"$demo/build.log" 2>&1; then
  tail -n 30 "$demo/build.log" >&2
  echo "run.sh: the build failed; the whole log is in $demo/build.log" >&2
  exit 1
fi

if [ "$mode" != app ]; then
  # The tour runs the sample service inside itself, offscreen, and ends by itself.
  shots="$demo/tour/screenshots"
  [ "$mode" = docs ] && shots=docs/tour
  status=0
  "$demo/tools/tour/pagelift-tour" --out "$demo/tour" --shots "$shots" >"$demo/tour.log" 2>&1 || status=$?
  grep -E '^[0-9]+\.|FAILED|picture:|saved:' "$demo/tour.log" || true
  if [ "$status" -ne 0 ]; then
    echo "run.sh: the tour did not pass (status $status); its output is in $demo/tour.log" >&2
    exit "$status"
  fi
  echo "Ran the tour of Pagelift offscreen against the sample service: screenshots in $shots, saved documents in $demo/tour/app/Download."
  echo "Nothing is left running; ./run.sh --tour repeats it, ./run.sh --docs also refreshes the README's pictures."
  exit 0
fi

# The portable folder holds the executable and its sound module (loaded on the first chime);
# Pagelift makes Config.ini, Rolay.ini and Download/ beside it, and they stay between runs.
portable="$demo/portable"
mkdir -p "$portable"
cp -f "$demo/shell/Pagelift" "$portable/Pagelift"
# Not writable by group or others: the program refuses to load such a module.
install -m 0644 "$demo/platform/libpagelift_chime.so" "$portable/libpagelift_chime.so"

service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
trap stop_service EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Both ports answer, the TLS one with a certificate of the authority this build trusts.
service_up() {
  curl -s --max-time 1 "$service_url/WenkuPerlConfig.txt" 2>/dev/null | grep -q '\[Perl\]' &&
    curl -s --max-time 1 --cacert "$demo/tls/ca.pem" -o /dev/null "$tls_url/" 2>/dev/null
}

if service_up; then
  note="the sample service that already runs on $service_url and $tls_url (left running)"
elif curl -s --max-time 1 -o /dev/null "$service_url/" 2>/dev/null; then
  echo "run.sh: something answers on $service_url, but no sample service of this build on $tls_url;" \
       "stop it and try again" >&2
  exit 1
else
  # Text pages come 150 ms apart, so that the progress of a download can be watched.
  "$demo/tools/sample-service/sample-service" --port "$port" --tls-port "$tls_port" --tls-dir "$demo/tls" \
    --page-delay 150 >"$demo/sample-service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 50); do
    service_up && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
      cat "$demo/sample-service.log" >&2
      echo "run.sh: the sample service did not start (is port $port or $tls_port taken?)" >&2
      exit 1
    fi
    sleep 0.1
  done
  if ! service_up; then
    cat "$demo/sample-service.log" >&2
    echo "run.sh: the sample service does not answer on $service_url and $tls_url" >&2
    exit 1
  fi
  note="the sample service on $service_url and $tls_url (log: $demo/sample-service.log)"
fi

echo "Started Pagelift from $portable against $note."
echo "Close the Pagelift window or press Ctrl-C here to stop it; the sample service stops with it."
"$portable/Pagelift"
