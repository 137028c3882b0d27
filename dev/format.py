#!/usr/bin/env python3
"""clang-format over the tree's C++ sources (every *.cpp and *.h that git knows).

  format.py --check [--style STYLE] [--list N]   the files clang-format would change and
                                                how many of their lines; exit 1 if any
  format.py --apply                             rewrites the files in place

The style is .clang-format at the top of the tree unless --style gives another (any
value clang-format's --style takes, for instance "{BasedOnStyle: Google, ColumnLimit:
120}"), which is how candidate styles were compared: the one that changes the fewest
lines of today's tree. A changed line is a line of the file as it is that clang-format
would rewrite, move or remove.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def clang_format():
    for name in (os.environ.get('CLANG_FORMAT'), 'clang-format-14', 'clang-format'):
        if name and shutil.which(name):
            return name
    sys.exit('format.py: clang-format not found (make deps installs it)')


def tree_files():
    out = subprocess.run(['git', 'ls-files', '-z', '--', '*.cpp', '*.h'], cwd=ROOT, check=True,
                         capture_output=True).stdout.decode()
    return sorted(f for f in out.split('\0') if f)


def changed_lines(tool, style, path):
    """The number of lines of path that clang-format would change (0: none)."""
    with open(os.path.join(ROOT, path), 'rb') as f:
        original = f.read()
    formatted = subprocess.run([tool, f'--style={style}', f'--assume-filename={path}'], input=original,
                               capture_output=True, cwd=ROOT, check=True).stdout
    if formatted == original:
        return 0
    diff = subprocess.run(['diff', '--unchanged-line-format=', '--old-line-format=-\n', '--new-line-format=',
                           os.path.join(ROOT, path), '-'], input=formatted, capture_output=True).stdout
    return max(1, diff.count(b'-'))  # a change of line ends alone still counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument('--check', action='store_true')
    mode.add_argument('--apply', action='store_true')
    parser.add_argument('--style', default='file', help='clang-format --style (default: .clang-format)')
    parser.add_argument('--list', type=int, default=-1, metavar='N',
                        help='name only the N files with the most changes (default: all)')
    parser.add_argument('--jobs', type=int, default=os.cpu_count())
    args = parser.parse_args()
    tool = clang_format()
    files = tree_files()
    if args.apply:
        for i in range(0, len(files), 50):
            subprocess.run([tool, '-i', f'--style={args.style}', *files[i:i + 50]], cwd=ROOT, check=True)
        print(f'format.py: {len(files)} files formatted')
        return 0
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        counts = dict(zip(files, pool.map(lambda f: changed_lines(tool, args.style, f), files)))
    changed = sorted(((n, f) for f, n in counts.items() if n), key=lambda e: (-e[0], e[1]))
    shown = changed if args.list < 0 else changed[:args.list]
    for n, f in shown:
        print(f'{f}: {n} line(s) would change')
    if not changed:
        print(f'format.py: the {len(files)} files are formatted')
        return 0
    print(f'format.py: {sum(n for n, _ in changed)} line(s) in {len(changed)} of {len(files)} files would change '
          f'(make format rewrites them)', file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
