#!/bin/sh
# Runs COMMAND, unless binfmt.sh could not register the handler that starts
# this suite's programs: then skips, with status 77, as every test that
# starts them would fail for want of it.
# usage: unless_unregistered.sh STATE_FILE COMMAND [ARGUMENT...]
state=$1
shift
if grep -qx unregistered "$state" 2>/dev/null; then
	echo "skipped: no binfmt_misc handler runs these programs" \
		"(registering one needs root)"
	exit 77
fi
exec "$@"
