#!/bin/sh
# WebKitWebDriver starts this in place of the application. It runs the
# application and records its process id and exit status, which the tests
# (not the application's parent) could not learn otherwise.
#
# Each pair holds four descriptors; the tests that create hundreds of pairs
# need more than the usual soft limit of 1024.
ulimit -Sn "$(ulimit -Hn)"
"$MOVRI_VSP_BINARY" "$@" &
app=$!
echo "$app" > "$MOVRI_VSP_STATE/pid"
wait "$app"
status=$?
echo "$status" > "$MOVRI_VSP_STATE/status"
exit "$status"
