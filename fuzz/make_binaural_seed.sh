#!/usr/bin/env bash
# Writes a whole, well-formed binaural~ data file (just under 1 MB, the most libFuzzer takes by default) to the given
# path: 368 blocks, each a free line and 128 pairs of responses. A few blocks
# vary the form (CR LF line ends, exponents, signs, tabs, hexadecimal) so that the
# fuzzer starts from every way of writing that reads. Made at fuzz time so
# that the committed corpus stays small.
set -euo pipefail

out="${1:?usage: make_binaural_seed.sh OUTPUT}"
awk 'BEGIN {
    for (r = 0; r < 368; r++) {
        eol = (r % 41 == 7) ? "\r\n" : "\n"
        printf "block %d azimuth %d%s", r, (r * 5) % 360, eol
        for (j = 0; j < 128; j++) {
            decay = exp(-j / 18.0)
            left = decay * sin(0.37 * j + r * 0.011)
            right = decay * cos(0.29 * j + r * 0.017) * 0.8
            if (r % 53 == 11 && j % 16 == 3)
                printf "%+.6e\t%+.6E%s", left, right, eol
            else if (r == 200 && j == 64)
                printf "0x1.8p-3 -0X1P-2%s", eol
            else
                printf "%.6g %.6g%s", left, right, eol
        }
    }
}' >"$out"
