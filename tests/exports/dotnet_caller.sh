#!/usr/bin/env bash
# Runs the .NET caller under Mono against the local service, with the module's settings
# store in a folder of this run. Mono finds the library by the DllImport name
# "zrnconfigmanager" on the loader's path, as it would an installed one.
#
# Usage: dotnet_caller.sh SOURCE_DIR MONO CALLER_EXE LIBRARY LOCAL_SERVICE_PROGRAM ZRNCTL
set -euo pipefail
repo=$1 mono=$2 caller=$3 library=$4 service_program=$5 zrnctl=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/zrn-dotnet-test.XXXXXX")
trap 'stop_local_service; rm -rf "$work"' EXIT
# shellcheck source=tests/support/local_service.sh
source "$repo/tests/support/local_service.sh"

start_local_service "$service_program" "$work" '{
  "domains": {"example.org": ["https://alpha.example.org", "https://beta.example.org"]},
  "stores": {"https://alpha.example.org:443": {"tessary": {"useForAppConfig": true, "appSettings": {"windows": {"on": true}}}},
             "https://beta.example.org:443": {"tessary": {"catalogue": "beta"}},
             "https://gamma.example.org:443": {"tessary": {"useForAppConfig": true, "appSettings": {"windows": {"on": false}}}}}}'
LD_LIBRARY_PATH=$(dirname "$library")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$mono" "$caller" "$zrnctl"
