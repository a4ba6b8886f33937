#!/usr/bin/env bash
# The end-to-end demonstration: not built yet.
echo "demo: the command-line tool and the local service's demo story are not built yet" >&2
exit 1
