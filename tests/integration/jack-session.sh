# Sourced by the checks that run a private JACK server on its dummy driver: the server's name,
# the PIDs started (stopped in reverse order on exit) and a failure that shows every log.
# Expects $work (the check's folder) and takes the server's name prefix as its argument.
export JACK_DEFAULT_SERVER="$1-$$"
export JACK_NO_AUDIO_RESERVATION=1
pids=()

stop_all() {
    exec 3>&- 2>/dev/null
    # Clients first, then the server: each by the PID it was started with.
    for (( i=${#pids[@]}-1; i>=0; i-- )); do
        kill "${pids[$i]}" 2>/dev/null
        for _ in $(seq 1 30); do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.1; done
        kill -9 "${pids[$i]}" 2>/dev/null
        wait "${pids[$i]}" 2>/dev/null
    done
}
trap stop_all EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
    exit 1
}
