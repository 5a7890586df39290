"""Times veldram against a C floor and a Python script on a generated corpus.

usage: python3 bench/run.py BUILD_DIR [--files N] [--runs N] [--sums-files N] [--sums-gzip N] [--sums-runs N]
                             [--baseline VELDRAM] [--only-threads]
BUILD_DIR holds veldram, floor, runner, make_corpus and make_sums_corpus (make bench builds them).

The sums run times veldram -js over plain 8 MiB images against sha1sum over
the same files, and over gzip images against zcat | sha1sum for each file;
and veldram -jd, with a DAT of 10,000 games that lists every other image,
against veldram -js over the same plain images; then -js on 1 and 8 threads
and the default against cat over the same files into /dev/null, all warm in
the page cache. --baseline times another veldram (an earlier build) over all
the images of the listing run too, without -s. --only-threads runs the
threads rows and the baseline only. Each figure is printed with the
machine's load (from /proc/loadavg) when it was taken.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(runner, argv, out_path, runs):
    """Median wall time in seconds and peak resident set in KiB, from bench/runner.c."""
    done = subprocess.run([runner, str(runs), out_path] + argv, check=True, capture_output=True, text=True)
    median_ns, peak_kib = done.stdout.split()
    return int(median_ns) / 1e9, int(peak_kib)


def load():
    """The one-minute load average: other work on the machine moves every figure."""
    with open("/proc/loadavg") as averages:
        return averages.read().split()[0]


def measure_rows(runner, rows, out_path, runs):
    """Measures and prints each row, with the load beside it."""
    result = {}
    for label, argv in rows:
        result[label] = measure(runner, argv, out_path, runs)
        median, peak = result[label]
        print(f"{label:32} median {median * 1000:9.2f} ms   peak RSS {peak:6d} KiB   load {load()}", flush=True)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--sums-files", type=int, default=200)
    parser.add_argument("--sums-gzip", type=int, default=20)
    parser.add_argument("--sums-runs", type=int, default=5)
    parser.add_argument("--baseline", help="an earlier veldram, timed over all the images without -s")
    parser.add_argument("--only-threads", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    veldram = os.path.join(build, "veldram")
    floor = os.path.join(build, "floor")
    runner = os.path.join(build, "runner")
    archive_floor = os.path.join(build, "archive_floor")

    with tempfile.TemporaryDirectory(prefix="veldram-bench-") as corpus:
        print(f"making the corpus: {args.files} plain images of 64 KiB, the same gzip-compressed, "
              f"one 32 MiB and one 512-byte gzip image, 1,000 of the images each in a .zip and in a .7z ...",
              flush=True)
        subprocess.run([os.path.join(build, "make_corpus"), corpus, str(args.files)], check=True)
        plain = sorted(os.path.join(corpus, "plain", n) for n in os.listdir(os.path.join(corpus, "plain")))
        packed = sorted(os.path.join(corpus, "gz", n) for n in os.listdir(os.path.join(corpus, "gz")))
        zips = sorted(os.path.join(corpus, "zip", n) for n in os.listdir(os.path.join(corpus, "zip")))
        sevens = sorted(os.path.join(corpus, "7z", n) for n in os.listdir(os.path.join(corpus, "7z")))
        out = os.path.join(corpus, "out.txt")
        python = [sys.executable, os.path.join(HERE, "list_headers.py")]

        rows = [
            ("veldram, plain", [veldram] + plain),
            ("floor,   plain", [floor] + plain),
            ("python,  plain", python + plain),
            ("veldram, gzip", [veldram] + packed),
            ("floor,   gzip", [floor] + packed),
            ("python,  gzip", python + packed),
            ("veldram, 32 MiB gzip image", [veldram, os.path.join(corpus, "big.gba.gz")]),
            ("veldram, 512-byte gzip image", [veldram, os.path.join(corpus, "small.gba.gz")]),
            ("veldram, all images", [veldram] + plain + packed),
            ("veldram, zip", [veldram] + zips),
            ("floor,   zip", [archive_floor] + zips),
            ("veldram, 7z", [veldram] + sevens),
            ("floor,   7z", [archive_floor] + sevens),
        ]
        if args.only_threads:
            rows = [row for row in rows if row[0] == "veldram, all images"]
        if args.baseline:
            rows.append(("baseline, all images", [os.path.abspath(args.baseline)] + plain + packed))
        result = measure_rows(runner, rows, out, args.runs)

    if args.baseline:
        print(f"veldram / baseline, {len(plain) + len(packed)} images without -s: "
              f"{ratio_of(result, 'veldram, all images', 'baseline, all images'):5.2f}   (goal: at most 1.05)")
    if args.only_threads:
        threads(args, build, veldram, runner)
        return

    def ratio(a, b):
        return ratio_of(result, a, b)

    one_file = result["veldram, 512-byte gzip image"][1]
    all_files = result["veldram, all images"][1]
    per_file = args.files / 1e6
    print()
    print(f"per file, plain images:   veldram {result['veldram, plain'][0] / per_file:5.1f} us, "
          f"floor {result['floor,   plain'][0] / per_file:5.1f} us, python {result['python,  plain'][0] / per_file:5.1f} us")
    print(f"per file, gzip images:    veldram {result['veldram, gzip'][0] / per_file:5.1f} us, "
          f"floor {result['floor,   gzip'][0] / per_file:5.1f} us, python {result['python,  gzip'][0] / per_file:5.1f} us")
    print(f"veldram / floor, plain images:       {ratio('veldram, plain', 'floor,   plain'):5.2f}   (goal: at most 1.25)")
    print(f"veldram / floor, gzip images:        {ratio('veldram, gzip', 'floor,   gzip'):5.2f}   (goal: at most 1.5)")
    per_archive = len(zips) / 1e6
    print(f"per archive, zip:         veldram {result['veldram, zip'][0] / per_archive:5.1f} us, "
          f"floor {result['floor,   zip'][0] / per_archive:5.1f} us")
    print(f"per archive, 7z:          veldram {result['veldram, 7z'][0] / per_archive:5.1f} us, "
          f"floor {result['floor,   7z'][0] / per_archive:5.1f} us")
    print(f"veldram / floor, zip archives:       {ratio('veldram, zip', 'floor,   zip'):5.2f}   (goal: at most 1.3)")
    print(f"veldram / floor, 7z archives:        {ratio('veldram, 7z', 'floor,   7z'):5.2f}   (goal: at most 1.3)")
    print(f"python / veldram, plain images:      {ratio('python,  plain', 'veldram, plain'):5.2f}")
    print(f"python / veldram, gzip images:       {ratio('python,  gzip', 'veldram, gzip'):5.2f}")
    print(f"python / floor, plain images:        {ratio('python,  plain', 'floor,   plain'):5.2f}")
    print(f"32 MiB image / 512-byte image:       "
          f"{ratio('veldram, 32 MiB gzip image', 'veldram, 512-byte gzip image'):5.2f}   (goal: at most 2)")
    print(f"peak RSS, {2 * args.files} files minus 1 file:   {all_files - one_file:5d} KiB (goal: at most 1024)")
    print()
    sums(args, build, veldram, runner)


def ratio_of(result, a, b):
    return result[a][0] / result[b][0]


def sums_corpus(args, build, corpus):
    """The plain and gzip images of 8 MiB, sorted by name."""
    subprocess.run([os.path.join(build, "make_sums_corpus"), corpus, str(args.sums_files),
                    str(args.sums_gzip)], check=True)
    plain = sorted(os.path.join(corpus, "sums", n) for n in os.listdir(os.path.join(corpus, "sums")))
    packed = sorted(os.path.join(corpus, "sums-gz", n) for n in os.listdir(os.path.join(corpus, "sums-gz")))
    return plain, packed


def threads(args, build, veldram, runner, plain=None):
    """veldram -js on 1 and 8 threads and the default against cat, which only reads the files."""
    if plain is None:
        with tempfile.TemporaryDirectory(prefix="veldram-bench-threads-") as corpus:
            print(f"making the threads corpus: {args.sums_files} plain images of 8 MiB ...", flush=True)
            threads(args, build, veldram, runner, sums_corpus(args, build, corpus)[0])
        return
    out = os.path.join(os.path.dirname(os.path.dirname(plain[0])), "out.txt")
    rows = [
        ("cat > /dev/null, plain", [shutil.which("cat")] + plain),
        ("veldram -js -t 1, plain", [veldram, "-js", "-t", "1"] + plain),
        ("veldram -js -t 8, plain", [veldram, "-js", "-t", "8"] + plain),
        ("veldram -js, plain", [veldram, "-js"] + plain),
    ]
    # cat's output is the files themselves: into /dev/null.
    result = measure_rows(runner, rows[:1], os.devnull, args.sums_runs)
    result.update(measure_rows(runner, rows[1:], out, args.sums_runs))
    mib = args.sums_files * 8
    print()
    for label in result:
        print(f"{label:32} {mib / result[label][0]:7.0f} MiB/s")
    print(f"veldram -js -t 8 / cat, plain images:    {ratio_of(result, 'veldram -js -t 8, plain', 'cat > /dev/null, plain'):5.2f}")
    print(f"veldram -js -t 1 / -t 8, plain images:   {ratio_of(result, 'veldram -js -t 1, plain', 'veldram -js -t 8, plain'):5.2f}")


def sums(args, build, veldram, runner):
    """veldram -js reads every image whole: against sha1sum, and zcat | sha1sum for gzip."""
    with tempfile.TemporaryDirectory(prefix="veldram-bench-sums-") as corpus:
        print(f"making the sums corpus: {args.sums_files} plain images of 8 MiB, "
              f"{args.sums_gzip} of them gzip-compressed ...", flush=True)
        plain, packed = sums_corpus(args, build, corpus)
        out = os.path.join(corpus, "out.txt")
        sha1sum = shutil.which("sha1sum")
        each_zcat = [shutil.which("sh"), "-c", 'for f; do zcat "$f" | sha1sum; done', "sh"]
        dat = write_dat(veldram, plain, os.path.join(corpus, "collection.dat"))
        rows = [
            ("veldram -js, plain", [veldram, "-js"] + plain),
            ("veldram -jd, plain", [veldram, "-jd", dat] + plain),
            ("sha1sum,     plain", [sha1sum] + plain),
            ("veldram -js, gzip", [veldram, "-js"] + packed),
            ("zcat|sha1sum, gzip", each_zcat + packed),
        ]
        result = measure_rows(runner, rows, out, args.sums_runs)
        print()
        threads(args, build, veldram, runner, plain)
    mib = args.sums_files * 8
    print()
    print(f"veldram -js, plain: {mib / result['veldram -js, plain'][0]:7.0f} MiB/s; "
          f"sha1sum {mib / result['sha1sum,     plain'][0]:7.0f} MiB/s")
    print(f"veldram -js / sha1sum, plain images:     "
          f"{result['veldram -js, plain'][0] / result['sha1sum,     plain'][0]:5.2f}   (goal: at most 1.2)")
    print(f"veldram -js / zcat | sha1sum, gzip:      "
          f"{result['veldram -js, gzip'][0] / result['zcat|sha1sum, gzip'][0]:5.2f}")
    print(f"veldram -jd / veldram -js, plain images: "
          f"{result['veldram -jd, plain'][0] / result['veldram -js, plain'][0]:5.2f}   (goal: at most 1.05)")
    print()
    threads(args, build, veldram, runner)


def write_dat(veldram, images, path, entries=10000):
    """An XML DAT of entries games: every other image of the corpus by its
    sums (the rest miss, and each miss is explained as far as it can be),
    and made-up games for the rest."""
    done = subprocess.run([veldram, "-js"] + images, check=True, capture_output=True, text=True)
    records = [json.loads(line) for line in done.stdout.splitlines()]
    games = []
    for number, record in enumerate(records[::2]):
        games.append((f"Image {number}", record["size"], record["crc32"], record["sha1"]))
    for number in range(len(games), entries):
        games.append((f"Other {number}", 8 << 20, f"{number * 2654435761 % (1 << 32):08x}", f"{number:040x}"))
    with open(path, "w") as dat:
        dat.write('<?xml version="1.0"?>\n<datafile>\n')
        for name, size, crc, sha1 in games:
            dat.write(f'\t<game name="{name}">\n\t\t<rom name="{name}.gba" size="{size}" crc="{crc}" '
                      f'sha1="{sha1}" status="verified"/>\n\t</game>\n')
        dat.write("</datafile>\n")
    return path

main()
