# Sourced by the benchmarks: the shared corpus and the small helpers they
# all time with.

bench_dir=$(cd "$(dirname "$0")" && pwd)

# Makes the corpus of bench/zip-corpus.py in $1 unless a whole one is there.
ensure_corpus() {
    if [ ! -f "$1/.complete" ]; then
        rm -rf "$1"
        python3 "$bench_dir/zip-corpus.py" "$1"
        touch "$1/.complete"
    fi
}

# Nanoseconds since the epoch.
now() { date +%s%N; }

# The median of a blank-separated list of numbers.
median() { printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
