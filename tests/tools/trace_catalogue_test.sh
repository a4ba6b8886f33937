#!/usr/bin/env bash
# The trace catalogue: every statement of the tree has a text and a number of its own, the
# check finds the statements that do not, the built module carries none of the texts, and
# zrnctl finds the catalogue beside itself or in an installation's share folder and still
# decodes without one.
set -uo pipefail
repo=$1 build=$2
extractor=$repo/tools/trace_catalogue.py
catalogue=$build/tools/zrnctl/zrn-trace-catalogue.json
library=$build/src/libzrnconfigmanager.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "trace catalogue test: $*"; exit 1; }

python3 "$extractor" "$repo" --check >"$work/check.out" 2>&1 || fail "the tree's statements: $(cat "$work/check.out")"

# A tree with a statement without a text and two statements of one source with one number.
mkdir -p "$work/tree/src/base" "$work/tree/include/zrn" "$work/tree/src/store"
cp "$repo/src/base/tracing.h" "$work/tree/src/base/"
cp "$repo/include/zrn/trace_sources.h" "$work/tree/include/zrn/"
cat >"$work/tree/src/store/faults.cpp" <<'EOF'
void faults(int code) {
  ZRN_TRACE(3, config_store_manager, 10);
  ZRN_TRACE(3, config_store_manager, 11, "first eleven {0:d}", code);
  ZRN_TRACE(1, config_store_manager, 11, "second eleven");
  ZRN_TRACE(1, payload, 11, "a number of another source");
}
EOF
if python3 "$extractor" "$work/tree" --check >"$work/faults.out" 2>&1; then fail "the check passed a faulty tree"; fi
grep -q 'faults.cpp:2: the statement has no text' "$work/faults.out" || fail "no text not found: $(cat "$work/faults.out")"
grep -q 'faults.cpp:4: config_store_manager 11 is already used at src/store/faults.cpp:3' "$work/faults.out" ||
  fail "the shared number not found: $(cat "$work/faults.out")"
[ "$(grep -c . "$work/faults.out")" -eq 2 ] || fail "more faults than there are: $(cat "$work/faults.out")"

# No text of the catalogue is in the module; a text it does carry is found the same way.
python3 - "$catalogue" "$library" <<'EOF' || exit 1
import json, subprocess, sys
texts = [m["text"] for m in json.load(open(sys.argv[1], encoding="utf-8"))["messages"]]
found = subprocess.run(["strings", "-n", "4", sys.argv[2]], capture_output=True, text=True, check=True).stdout
if "HLV_PRODUCTION_URL" not in found:
    sys.exit("trace catalogue test: strings does not show the module's own texts")
carried = [text for text in texts if text in found]
if len(texts) < 200 or carried:
    sys.exit(f"trace catalogue test: {len(texts)} texts, carried by the module: {carried}")
EOF

# zrnctl beside the catalogue, in an installation's layout, and with none.
printf '%s\n' '{"time":"t","level":2,"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","message":63,"args":[{"int":-1}]}' \
  >"$work/trace.jsonl"
mkdir -p "$work/alone" "$work/prefix/bin" "$work/prefix/share/zrnconfigmanager"
cp "$build/tools/zrnctl/zrnctl" "$work/alone/"
cp "$build/tools/zrnctl/zrnctl" "$work/prefix/bin/"
cp "$catalogue" "$work/prefix/share/zrnconfigmanager/"
for program in "$build/tools/zrnctl/zrnctl" "$work/prefix/bin/zrnctl"; do
  out=$(env -u HLV_TRACE_CATALOGUE "$program" trace "$work/trace.jsonl" 2>&1) || fail "$program: $out"
  grep -q 'config_store_manager  *no usable answer' <<<"$out" || fail "$program shows no text: $out"
done
out=$(env -u HLV_TRACE_CATALOGUE "$work/alone/zrnctl" trace "$work/trace.jsonl" 2>&1) || fail "without a catalogue: $out"
grep -q 'config_store_manager  *#63  -1$' <<<"$out" || fail "without a catalogue the number is not shown: $out"
grep -q 'no zrn-trace-catalogue.json' <<<"$out" || fail "without a catalogue nothing says so: $out"
echo "trace catalogue test: $(cat "$work/check.out")"
