#!/bin/sh
# Runs every mode of the mock build once in a temporary folder and checks that
# it keeps the launcher's side of the contract: valid JSON lines, the right exit
# codes, the files it must write. Prints each fault and exits 1 if there was any.
set -u

mock=$(cd -- "$(dirname -- "$0")" && pwd)
runtime=$mock/bin/kestrun
extractor=$mock/bin/kestrun-extract
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0

fault() {
    echo "selftest: FAIL: $*" >&2
    faults=$((faults + 1))
}

# Runs a program the way the launcher does (working folder: the build, no
# input) with output in $work/$1.out and $work/$1.err; the exit code in $rc.
run() {
    name=$1
    shift
    # The inner shell reports a signal death into the .err file, not ours.
    sh -c 'cd "$1" && shift && "$@"' run "$mock" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
    rc=$?
}

# contains <file> <text>: the file holds the text exactly (newlines and all).
contains() {
    case $(cat "$1") in
        *"$2"*) return 0 ;;
    esac
    return 1
}

expect_rc() { # name expected
    [ "$rc" = "$2" ] || fault "$1: exit code $rc, expected $2 (stderr: $(tail -n 3 "$work/$1.err"))"
}

check() {
    python3 "$mock/lib/check-output.py" "$@"
}

# check_json <python expression> <file> <what> [<expected>]: see lib/check-output.py.
check_json() {
    check json "$2" "$3" "$1" ${4+"$4"} || fault "$3"
}

# check_events <name> [--end TYPE[:CODE]] [--stages a,b] [--min-events N]: the
# output of run <name> must be valid extractor events; see lib/check-output.py.
check_events() {
    name=$1
    shift
    check events "$work/$name.out" "$@" || fault "$name: output is not the expected JSON lines"
}

# Odd characters in every path: quotes, backslashes (one before an n, which a
# careless echo turns into a newline), a tab, a newline, non-ASCII.
odd="$work/a \"quoted\" \\ back\\n dir	with
newline ü"
mkdir -p "$odd"
iso=$odd/disc.iso
printf 'not really a disc image' >"$iso"
data=$odd/data

# ---- the manifest and the version probe ------------------------------------------

check_json 'doc["schema"] == 1 and doc["name"] == "kestrun" and doc["game"] == "nr1"
    and all(isinstance(doc[k], str) and doc[k].strip() for k in ("version", "runtime", "extractor"))
    and all(not doc[k].startswith("/") and ".." not in doc[k].split("/") for k in ("runtime", "extractor"))
    and isinstance(doc["supported_discs"], list) and type(doc["data_format"]) is int' \
    "$mock/kestrun-manifest.json" "kestrun-manifest.json"
for program in "$runtime" "$extractor"; do
    [ -f "$program" ] && [ -x "$program" ] || fault "$program is not an executable file"
done

run probe "$runtime" --version-json
expect_rc probe 0
tail -n 1 "$work/probe.out" >"$work/probe.json"
check_json 'doc == {"name": "kestrun", "version": manifest["version"], "game": manifest["game"],
    "data_format": manifest["data_format"]}' "$work/probe.json" "runtime --version-json answer"

run probe-hang timeout 0.3 env MOCK_RUNTIME_HANG=1 "$runtime" --version-json
expect_rc probe-hang 124
[ ! -s "$work/probe-hang.out" ] || fault "MOCK_RUNTIME_HANG=1 printed an answer"
run probe-answer-hang timeout 0.3 env MOCK_RUNTIME_HANG=answer "$runtime" --version-json
expect_rc probe-answer-hang 124
grep -q '"name":"kestrun"' "$work/probe-answer-hang.out" || fault "MOCK_RUNTIME_HANG=answer printed no answer"

run probe-other env MOCK_RUNTIME_GAME='nr"2' MOCK_RUNTIME_DATA_FORMAT=7 MOCK_RUNTIME_EXIT=1 \
    "$runtime" --version-json
expect_rc probe-other 1
tail -n 1 "$work/probe-other.out" >"$work/probe-other.json"
check_json 'doc["game"] == "nr\"2" and doc["data_format"] == 7' "$work/probe-other.json" "runtime answer with overrides"

# ---- extract -----------------------------------------------------------------------

run extract "$extractor" extract --iso "$iso" --out "$data" --json
expect_rc extract 0
check_events extract --stages identify,copy,prepare --end "done"
grep -q '"type":"disc".*"supported":true' "$work/extract.out" || fault "extract: no supported disc event"
check_json 'list(doc) == ["disc", "data_format", "extractor_version", "ntsc_only", "files", "bytes"]
    and doc["ntsc_only"] is False and doc["files"] == 9' "$data/extract-info.json" "extract-info.json"
[ -f "$data/toc.bin" ] && [ -d "$data/pal" ] || fault "extract: data files missing"
[ ! -s "$work/extract.err" ] || fault "extract: unexpected standard error: $(cat "$work/extract.err")"

run extract-ntsc "$extractor" extract --iso "$iso" --out "$work/ntsc" --ntsc-only --json
expect_rc extract-ntsc 0
check_events extract-ntsc --stages identify,copy,prepare --end "done"
check_json 'doc["ntsc_only"] is True and doc["files"] == 7' "$work/ntsc/extract-info.json" "--ntsc-only extract-info.json"
[ ! -e "$work/ntsc/pal" ] || fault "--ntsc-only wrote the PAL data"

run extract-unreadable "$extractor" extract --iso "$odd/missing.iso" --out "$work/none" --json
expect_rc extract-unreadable 10
check_events extract-unreadable --end error:10
tail -n 1 "$work/extract-unreadable.out" >"$work/extract-unreadable.json"
check_json 'expected in doc["message"]' "$work/extract-unreadable.json" "error event naming the image" "$odd/missing.iso"

# ---- verify and export -----------------------------------------------------------------

run verify "$extractor" verify --out "$data" --json
expect_rc verify 0
check_events verify --stages verify --end "done"

cp -R "$work/ntsc" "$work/damaged"
printf 'x' >>"$work/damaged/toc.bin"
run verify-damaged "$extractor" verify --out "$work/damaged" --json
expect_rc verify-damaged 40
check_events verify-damaged --end error:40

exports=$odd/exports
run export "$extractor" export --out "$data" --to "$exports" --what models,text,models --json
expect_rc export 0
check_events export --stages export --end "done"
check_json 'doc["kinds"] == ["models", "text"] and doc["source"] == expected' \
    "$exports/export-info.json" "export-info.json" "$data"
[ -f "$exports/models/README.txt" ] && [ -f "$exports/text/README.txt" ] && [ ! -e "$exports/audio" ] ||
    fault "export: wrong kind folders"

# ---- simulated failures ---------------------------------------------------------------

for code in 10 11 20 21 30 31 40 99; do
    for job in extract verify export; do
        case $job in
            extract) set -- extract --iso "$iso" --out "$work/fail" --json ;;
            verify) set -- verify --out "$data" --json ;;
            export) set -- export --out "$data" --to "$work/fail-export" --what audio --json ;;
        esac
        run "$job-$code" env MOCK_EXTRACTOR_FAIL=$code "$extractor" "$@"
        expect_rc "$job-$code" $code
        check_events "$job-$code" --end error:$code
    done
done
grep -q '"serial":"VQXE_603.04","region":"PAL","version":"1.00","supported":false,"game":"nr1"' \
    "$work/extract-21.out" || fault "extract-21: no PAL disc event"

run fail-stderr env MOCK_EXTRACTOR_FAIL=31 MOCK_EXTRACTOR_FAIL_STYLE=stderr "$extractor" verify --out "$data" --json
expect_rc fail-stderr 31
check_events fail-stderr --end progress
grep -q '^not enough disk space' "$work/fail-stderr.err" || fault "fail-stderr: message not on standard error"
run fail-silent env MOCK_EXTRACTOR_FAIL=31 MOCK_EXTRACTOR_FAIL_STYLE=silent "$extractor" verify --out "$data" --json
expect_rc fail-silent 31
check_events fail-silent --end progress
[ ! -s "$work/fail-silent.err" ] || fault "fail-silent: wrote standard error"

run fail-kill env MOCK_EXTRACTOR_FAIL=kill "$extractor" extract --iso "$iso" --out "$work/killed" --json
expect_rc fail-kill 137
check_events fail-kill --end progress

run fail-noinfo env MOCK_EXTRACTOR_FAIL=noinfo "$extractor" extract --iso "$iso" --out "$work/noinfo" --json
expect_rc fail-noinfo 0
[ ! -e "$work/noinfo/extract-info.json" ] || fault "MOCK_EXTRACTOR_FAIL=noinfo wrote extract-info.json"
run fail-badinfo env MOCK_EXTRACTOR_FAIL=badinfo "$extractor" extract --iso "$iso" --out "$work/badinfo" --json
expect_rc fail-badinfo 0
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$work/badinfo/extract-info.json" 2>/dev/null &&
    fault "MOCK_EXTRACTOR_FAIL=badinfo wrote a valid extract-info.json"

run usage "$extractor" convert --out "$data" --json
expect_rc usage 99
grep -q '^usage:' "$work/usage.err" || fault "usage: no usage line on standard error"

# ---- flood and slow modes -------------------------------------------------------------

run flood env MOCK_EXTRACTOR_FLOOD=2000 "$extractor" verify --out "$data" --json
expect_rc flood 0
check_events flood --stages verify --end "done" --min-events 2000

# A killed extractor must stop at once: nothing of it may write on.
(cd "$mock" && MOCK_EXTRACTOR_STEP_SECONDS=0.2 exec "$extractor" extract --iso "$iso" --out "$work/slow" --json \
    </dev/null >"$work/slow.out" 2>&1) &
slow=$!
# Kill it in the middle of the copy, once it has written a file.
tries=0
until grep -q '"stage":"copy",.*"file":"[^"]' "$work/slow.out" || [ $tries -ge 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if kill -0 "$slow" 2>/dev/null; then
    kill -KILL "$slow"
else
    fault "MOCK_EXTRACTOR_STEP_SECONDS=0.2: extract ended before it could be killed"
fi
wait "$slow" 2>/dev/null
lines=$(wc -l <"$work/slow.out")
sleep 0.5
[ "$(wc -l <"$work/slow.out")" = "$lines" ] && [ ! -e "$work/slow/extract-info.json" ] ||
    fault "the killed extractor went on writing"
check_events slow

# ---- play ------------------------------------------------------------------------------

run play env MOCK_RUNTIME_PLAY_SECONDS=0 NR_DATA_DIR="$data" "$runtime" --data-dir "$data"
expect_rc play 0
contains "$work/play.out" "playing with the data in $data
NR_DATA_DIR=$data
" || fault "play: data folder or NR_DATA_DIR not reported"

run play-error env MOCK_RUNTIME_PLAY_SECONDS=0 MOCK_RUNTIME_EXIT=4 MOCK_RUNTIME_ERROR=boom "$runtime" --data-dir "$data"
expect_rc play-error 4
[ "$(tail -n 1 "$work/play-error.err")" = "error: boom" ] || fault "play-error: no error line"

run play-killed env MOCK_RUNTIME_PLAY_SECONDS=0 MOCK_RUNTIME_EXIT=kill "$runtime" --data-dir "$data"
expect_rc play-killed 137

run play-no-data "$runtime" --data-dir "$odd/none"
expect_rc play-no-data 3
contains "$work/play-no-data.err" "error: $odd/none is not a complete Kestrun data folder (no toc.bin)" ||
    fault "play-no-data: no error line"

sed 's/"data_format": 1/"data_format": 2/' "$data/extract-info.json" >"$work/damaged/extract-info.json"
run play-stale "$runtime" --data-dir "$work/damaged"
expect_rc play-stale 4

run play-no-value "$runtime" --data-dir
expect_rc play-no-value 2

if [ "$faults" -gt 0 ]; then
    echo "selftest: $faults fault(s) in the mock build" >&2
    exit 1
fi
echo "selftest: mock build OK"
