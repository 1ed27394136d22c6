#!/usr/bin/env python3
"""Doxygen input filter for norb's headers.

The headers document themselves with plain // comments: the first comment of
a file says what the header holds, a comment right above a declaration says
what it does and returns, a comment after a member on its line says what the
member holds. This filter hands those to Doxygen as documentation comments
(@file, ///, ///<) and leaves every other comment (section rules, notes
followed by a blank line) as it is.
"""
import re
import sys

COMMENT = re.compile(r"^(\s*)//(?!/)\s?(.*)$")
TRAILING = re.compile(r'^([^"/]*[;,{])(\s*)//(?!/)\s?(.*)$')
NOT_DECLARATION = re.compile(r"^\s*(#(?!\s*define)|}|(public|private|protected)\s*:|$)")
RULE = re.compile(r"^-{3,}")


def convert(lines):
    out = list(lines)
    i = 0
    seen_code = False
    while i < len(lines):
        if not COMMENT.match(lines[i]):
            if lines[i].strip():
                seen_code = True
                m = TRAILING.match(lines[i])
                if m:
                    out[i] = f"{m.group(1)}{m.group(2)}///< {m.group(3)}"
            i += 1
            continue
        start = i
        while i < len(lines) and COMMENT.match(lines[i]):
            i += 1
        block = [COMMENT.match(line) for line in lines[start:i]]
        if any(RULE.match(m.group(2)) for m in block):
            continue
        if not seen_code:
            out[start] = f"/** @file\n{block[0].group(2)}"
            for k in range(start + 1, i):
                out[k] = block[k - start].group(2)
            out[i - 1] += " */"
        elif i < len(lines) and not NOT_DECLARATION.match(lines[i]):
            for k in range(start, i):
                out[k] = f"{block[k - start].group(1)}/// {block[k - start].group(2)}"
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")
    sys.stdout.write("\n".join(convert(lines)))


if __name__ == "__main__":
    main()
