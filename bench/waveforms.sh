# Shared by the whole-program scripts: a phrase of any length, waveforms of a given number of
# samples, and peak memory. Expects $exe (the tallowave executable) and runs in the current
# directory, which must hold alphabet.txt.

# Plain English without quotes, so that it sits inside single quotes on a command line.
paragraph="The station keeps a steady watch on the band every evening, and the operator types \
short notes about the weather, the antenna and the equipment in use. Conditions change from \
hour to hour, so a signal that was loud at sunset may fade into the noise before midnight. \
Narrow band text modes make the most of weak paths: the receiver listens in a channel only a \
few tens of hertz wide, and a patient reader can follow a conversation that the ear can barely \
hear. "

# The first $1 characters of the paragraph repeated.
phrase_of() {
    local text=""
    while ((${#text} < $1)); do
        text+=$paragraph
    done
    printf '%s' "${text:0:$1}"
}

# transmit MODE PHRASE FILE
transmit() {
    "$exe" "-x$1" "$2" -f "$3" -c 1000 >/dev/null
}

# make_waveform MODE TARGET: writes wave.txt with at least TARGET samples (and at most 1 %
# more), resizing the phrase in proportion to the samples each try gave. Sets $phrase.
make_waveform() {
    local mode=$1 target=$2 chars lines
    chars=$((target / 2000))  # first guess: about 2000 samples per character of this text
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        phrase=$(phrase_of "$chars")
        transmit "$mode" "$phrase" wave.txt
        lines=$(wc -l <wave.txt)
        if ((lines >= target && lines * 100 <= target * 101)); then
            return
        fi
        # Aim half a percent over the target; always move by at least one character.
        local next=$(((chars * target * 1005 / 1000 + lines - 1) / lines))
        if ((next == chars)); then
            next=$((lines < target ? chars + 1 : chars - 1))
        fi
        chars=$next
    done
    echo "could not fit a phrase to $target samples in mode $mode" >&2
    exit 1
}

# peak_kib COMMAND...: maximum resident set size of one run, KiB.
peak_kib() {
    /usr/bin/time -v "$@" 2>time.txt >/dev/null
    awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
}

mib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB", k / 1024 }'; }
