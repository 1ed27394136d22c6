#!/usr/bin/env python3
"""Writes every C++ example of the docs' pages out as a source file, so that the build compiles
them and a page cannot drift from the headers.

  extract_examples.py DOCS_FOLDER OUT_FOLDER

A block with its own #include lines is a source file as it stands; any other block is the body
of a function, whose parameters (the names it takes from the page's earlier example) a comment
line right above the block gives: <!-- example parameters: CSocketFileClient& client -->.
<!-- example: run --> above a block with main() makes the test run it and want status 0;
<!-- example: run over http --> runs it with the URL of a file that a private nginx serves,
its digest beside it (tests/docs/run_over_http.py), and a local path to download it to;
<!-- example: off Windows --> keeps a block that uses what only POSIX builds have out of the
Windows build.
Writes OUT_FOLDER/examples.cmake: one norb_doc_example(NAME SOURCE KIND PLATFORMS) per block,
KIND being run, run_over_http, program (to link) or compile (to compile alone), PLATFORMS all
or posix.
"""
import os
import re
import sys

PRELUDE = """#include <norb/norb.h>

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
"""


def blocks(text):
    """(directives, code) for every ```cpp block; directives from the comment lines above it."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```cpp":
            directives = []
            j = i - 1
            while j >= 0 and lines[j].startswith("<!-- example"):
                directives.append(lines[j])
                j -= 1
            end = i + 1
            while end < len(lines) and lines[end].strip() != "```":
                end += 1
            yield directives, "\n".join(lines[i + 1:end]) + "\n"
            i = end
        i += 1


def main():
    docs, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    manifest = []
    for page in sorted(os.listdir(docs)):
        if not page.endswith(".md"):
            continue
        with open(os.path.join(docs, page), encoding="utf-8") as f:
            text = f.read()
        for n, (directives, code) in enumerate(blocks(text), 1):
            name = "doc_%s_%d" % (re.sub(r"\W", "_", page[:-3].lower()), n)
            parameters = ""
            run = None
            platforms = "all"
            for d in directives:
                m = re.match(r"<!-- example parameters: (.*) -->$", d)
                if m:
                    parameters = m.group(1)
                elif d == "<!-- example: run -->":
                    run = "run"
                elif d == "<!-- example: run over http -->":
                    run = "run_over_http"
                elif d == "<!-- example: off Windows -->":
                    platforms = "posix"
                else:
                    sys.exit("%s: unknown directive %s" % (page, d))
            where = '#line 1 "docs/%s example %d"\n' % (page, n)
            if re.search(r"^#include", code, re.M):
                source = where + code
                kind = run or ("program" if re.search(r"\bint main\(", code) else "compile")
            else:
                if run:
                    sys.exit("%s example %d: only a program with main() can run" % (page, n))
                source = "%s\nvoid %s(%s) {\n%s%s}\n" % (PRELUDE, name, parameters, where, code)
                kind = "compile"
            path = os.path.join(out, name + ".cpp")
            old = None
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    old = f.read()
            if old != source:  # unchanged files keep their time, so nothing rebuilds
                with open(path, "w", encoding="utf-8") as f:
                    f.write(source)
            manifest.append("norb_doc_example(%s %s %s %s)" % (name, path, kind, platforms))
    with open(os.path.join(out, "examples.cmake"), "w", encoding="utf-8") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
