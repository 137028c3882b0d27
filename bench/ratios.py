#!/usr/bin/env python3
"""The two halves of bench/run.sh that are easier in Python than in bash.

  ratios.py gbench PREFIX JSON
      The median aggregates of a Google Benchmark JSON file (the runs themselves
      with one repetition) as measurement lines:
      PREFIX.<name>.time_s, PREFIX.<name>.bytes_per_s and PREFIX.<name>.s_per_item
      (<name> is the run name without "/real_time", e.g. BM_X or BM_X/4096).
      Exit status 1 when a benchmark reports an error.

  ratios.py logdecode JSON CPUS
      log-decode's figures from bench/log_decode_bench.cpp's JSON file: for the 16 MiB
      log and the one with damaged entries, logdecode.<good|damaged>.time_s, its
      reference (entries x one key derivation / CPUs) .reference.time_s, and
      .all_cores_at_once.time_s (the derivations of all CPUs at once). CPUS: the count
      of CPUs the run may use as run.sh saw it; the program's own count (its "cores"
      counter, the one log-decode starts its threads by) must be the same.

  ratios.py check ROWS STATE ATTEMPT "GROUP..." MEASUREMENTS...
      Evaluates the rows of the ROWS file (group|label|measured|reference|limit, see
      run.sh) that have not met their limit in an earlier attempt and whose group ran
      in this attempt (its measurements among the files given): the ratio measured /
      reference against the limit. Records each in the STATE file (JSON) and prints
      those that missed. The last line names the groups that still have a row to
      meet: "again: <group> ...". A measured or reference field is a measurement name
      or a number (a fixed reference, e.g. a memory limit in KiB). A row whose limit
      is "-" is only shown.

  ratios.py summary ROWS STATE
      Prints every row as last recorded; exit status 1 when a row has not met its limit.
"""
import json
import sys


def medians(path):
    """The median aggregates of a Google Benchmark JSON file by run name (without
    "/real_time"); with one repetition there are none, and the runs themselves are the
    figures. Exits when a benchmark reports an error."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    chosen = [b for b in runs if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
    out = {}
    for b in chosen or [b for b in runs if b.get("run_type") == "iteration"]:
        if b.get("error_occurred"):
            sys.exit(f"benchmark {b['run_name']} failed: {b.get('error_message')}")
        out[b["run_name"].removesuffix("/real_time")] = b
    return out


def seconds(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]


def gbench(prefix, path):
    for name, b in medians(path).items():
        print(f"{prefix}.{name}.time_s {seconds(b):.9g}")
        if "bytes_per_second" in b:
            print(f"{prefix}.{name}.bytes_per_s {b['bytes_per_second']:.9g}")
        if b.get("items_per_second"):
            print(f"{prefix}.{name}.s_per_item {1 / b['items_per_second']:.9g}")


def logdecode(path, cpus):
    """log-decode's figures (bench/log_decode_bench.cpp): each 16 MiB decode, its reference
    (entries x one key derivation on one thread / usable CPUs) and, shown beside it, the
    same with the derivations of all those CPUs at once (what the machine's other load
    left over)."""
    m = {name.split("/")[0]: b for name, b in medians(path).items()}
    for name, b in m.items():
        if int(b["cores"]) != cpus:
            sys.exit(f"ratios.py: {name} counted {int(b['cores'])} usable CPUs, the run {cpus}")
    derivation = seconds(m["BM_LogDecodeDerivation"])
    all_cores = m["BM_LogDecodeDerivationAllCores"]
    per_derivation_all_cores = seconds(all_cores) / all_cores["derivations"]
    for name, key in (("BM_LogDecode16MiB", "good"), ("BM_LogDecode16MiBDamaged", "damaged")):
        b = m[name]
        print(f"logdecode.{key}.time_s {seconds(b):.9g}")
        print(f"logdecode.{key}.reference.time_s {b['entries'] * derivation / b['cores']:.9g}")
        print(f"logdecode.{key}.all_cores_at_once.time_s {b['entries'] * per_derivation_all_cores:.9g}")


def shown(name, value):
    """A figure with the unit its name ends in."""
    if name.endswith("time_s") or name.endswith("s_per_item"):
        for unit, scale in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
            if value >= scale or unit == "ns":
                return f"{value / scale:.3g} {unit}"
    if name.endswith("bytes_per_s"):
        return f"{value / (1 << 20):.0f} MiB/s"
    if name.endswith("_kib"):
        return f"{value / 1024:.1f} MiB" if value >= 10240 else f"{value:.0f} KiB"
    return f"{value:.4g}"


def load_rows(rows_path):
    with open(rows_path) as f:
        return [line.rstrip("\n").split("|") for line in f if line.strip()]


def check(rows_path, state_path, attempt, ran, measurement_paths):
    """Evaluates the rows not met yet whose group ran in this attempt."""
    values = {}
    for path in measurement_paths:
        with open(path) as f:
            for line in f:
                if line.strip():
                    name, value = line.split()
                    values[name] = float(value)
    try:
        with open(state_path) as f:
            state = json.load(f)
    except FileNotFoundError:
        state = {}

    def figure(field, unit_of):
        try:
            return float(field), f"{shown(unit_of, float(field))} fixed"
        except ValueError:
            return values[field], shown(field, values[field])

    rows = load_rows(rows_path)
    width = max(len(r[1]) for r in rows)
    for group, label, measured, reference, limit in rows:
        # A row without a limit is shown as of its group's last run, beside the rows that
        # ran again.
        if group not in ran or (state.get(label, {}).get("ok") and limit.strip() != "-"):
            continue
        for field in (measured, reference):
            if not is_number(field) and field not in values:
                sys.exit(f"ratios.py: row '{label}': no measurement named {field}")
        m, m_text = figure(measured, measured)
        r, r_text = figure(reference, measured)
        ratio = m / r if r else float("inf")
        if limit.strip() == "-":
            ok, verdict = True, ""
        else:
            op, bound = limit.split()
            ok = {"<=": ratio <= float(bound), "<": ratio < float(bound), ">=": ratio >= float(bound),
                  ">": ratio > float(bound)}[op]
            verdict = "OK" if ok else "MISSED"
        line = f"  {label:<{width}}  {ratio:7.3f}  limit {limit:<7} {verdict:<6}  {m_text} / {r_text}"
        if attempt > 1 and limit.strip() != "-":
            line += f"  (run {attempt})"
        if not ok:
            print(line)
        state[label] = {"group": group, "ok": ok, "line": line}
    with open(state_path, "w") as f:
        json.dump(state, f)
    again = []
    for group, label, *_ in rows:
        if not state.get(label, {}).get("ok", False) and group not in again:
            again.append(group)
    print("again: " + " ".join(again))


def summary(rows_path, state_path):
    with open(state_path) as f:
        state = json.load(f)
    missed = 0
    for group, label, *_ in load_rows(rows_path):
        entry = state.get(label)
        if entry is None:
            print(f"  {label}: not measured")
            missed += 1
            continue
        print(entry["line"])
        missed += not entry["ok"]
    return missed


def is_number(field):
    try:
        float(field)
        return True
    except ValueError:
        return False


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "gbench":
        gbench(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "logdecode":
        logdecode(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) >= 6 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5].split(), sys.argv[6:])
    elif len(sys.argv) == 4 and sys.argv[1] == "summary":
        sys.exit(1 if summary(sys.argv[2], sys.argv[3]) else 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
