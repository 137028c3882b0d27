#!/usr/bin/env python3
"""clang-tidy (the checks of .clang-tidy) over the sources of a build's compile_commands.json.

  lint.py [--build build/host] [--jobs N] [--checks LIST] [--config YAML] [--summary]
          [--extra-arg ARG]... [--not-in OTHER_BUILD] [FOLDER...]

Each of our translation units is analysed once (the build folder's own files and the
system's headers are not); a finding in a header that several units include is shown
once; FOLDERs (app, tools, ...) narrow the units to those folders. Findings are printed
as the compiler prints them, then a count per check.
--checks and --config stand in for .clang-tidy's, for a one-off run such as the
function-size figures of dev/figures.sh; --extra-arg is passed on to clang-tidy (the
win64 build needs the MinGW target and its C++ headers, see dev/figures.sh), and
--not-in skips the units that OTHER_BUILD compiles too. --summary prints the counts only. Exit code 0
when nothing was found, 1 otherwise, 2 when the build has no compile_commands.json.

The host build writes compile_commands.json (the host preset sets
CMAKE_EXPORT_COMPILE_COMMANDS); only what that build compiles is analysed, so the
Windows-only sources (*_win32.cpp, app/win32/, the test doubles) are not.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUR_FOLDERS = ('app', 'bench', 'common', 'components', 'crypto', 'fuzz', 'helper', 'platform', 'tests', 'tools',
               'vpn', 'webservice')
FINDING = re.compile(r'^(?P<where>/[^:]+:\d+:\d+): (?P<kind>warning|error): (?P<text>.*) \[(?P<check>[^\]]+)\]$')


def clang_tidy():
    for name in (os.environ.get('CLANG_TIDY'), 'clang-tidy-14', 'clang-tidy'):
        if name and shutil.which(name):
            return name
    sys.exit('lint.py: clang-tidy not found (make deps installs it)')


def ere_escape(text):
    """text as a literal in the POSIX extended regular expressions of clang-tidy's filters."""
    return ''.join('\\' + c if c in '.[]()*+?{}|^$\\' else c for c in text)


def our_units(build, folders):
    with open(os.path.join(build, 'compile_commands.json')) as f:
        entries = json.load(f)
    units = set()
    for e in entries:
        path = os.path.normpath(os.path.join(e['directory'], e['file']))
        rel = os.path.relpath(path, ROOT)
        if rel.split(os.sep)[0] in (folders or OUR_FOLDERS):
            units.add(path)
    return sorted(units)


def run_one(tool, build, extra, path):
    cmd = [tool, '-p', build, '--quiet', f'--header-filter=^{ere_escape(ROOT)}/({"|".join(OUR_FOLDERS)})/',
           # gcc's warning options that clang does not know, and -Werror: a clang warning
           # is a finding here, not a failed analysis.
           '--extra-arg=-Wno-unknown-warning-option', '--extra-arg=-Wno-error', *extra, path]
    result = subprocess.run(cmd, capture_output=True, text=True)
    return path, result.returncode, result.stdout, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'host'))
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    parser.add_argument('--checks')
    parser.add_argument('--config')
    parser.add_argument('--summary', action='store_true')
    parser.add_argument('--extra-arg', action='append', default=[])
    parser.add_argument('--not-in', metavar='OTHER_BUILD')
    parser.add_argument('folders', nargs='*', metavar='FOLDER')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if not os.path.isfile(os.path.join(build, 'compile_commands.json')):
        print(f'lint.py: no compile_commands.json in {build} (configure it with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)',
              file=sys.stderr)
        return 2
    extra = []
    if args.config:
        extra.append(f'--config={args.config}')
    if args.checks:
        extra.append(f'--checks={args.checks}')
    tool = clang_tidy()
    units = our_units(build, args.folders)
    if args.not_in:
        others = set(our_units(os.path.abspath(args.not_in), args.folders))
        units = [u for u in units if u not in others]
    extra += [f'--extra-arg={a}' for a in args.extra_arg]

    findings = {}  # (where, check) -> the finding with its notes
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for path, code, out, err in pool.map(lambda p: run_one(tool, build, extra, p), units):
            current = None
            for line in out.splitlines():
                m = FINDING.match(line)
                if m:
                    key = (m.group('where'), m.group('check'))
                    current = findings.setdefault(key, [line]) if key not in findings else None
                elif current is not None and not FINDING.match(line):
                    current.append(line)
            if code != 0 and not out.strip():
                failures.append(f'{os.path.relpath(path, ROOT)}: clang-tidy failed ({code})\n{err.strip()}')

    counts = collections.Counter(check for _, check in findings)
    if not args.summary:
        for key in sorted(findings):
            print('\n'.join(findings[key]).replace(ROOT + '/', ''))
    for f in failures:
        print(f, file=sys.stderr)
    for check, n in sorted(counts.items(), key=lambda e: (-e[1], e[0])):
        print(f'{n:5d} {check}')
    print(f'lint.py: {sum(counts.values())} finding(s) in {len(units)} translation units'
          + (f', {len(failures)} unit(s) not analysed' if failures else ''))
    return 1 if findings or failures else 0


if __name__ == '__main__':
    sys.exit(main())
