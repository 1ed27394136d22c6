#!/usr/bin/env python3
"""norb.dll exports every function, class member and data item that libnorb.so exports.

Both ABIs mangle C++ names the Itanium way, but some types are others there: uint64_t
is unsigned long on Linux and unsigned long long on Windows, UTF-16 text is char16_t
against wchar_t, the system's own records carry their Windows tags, and a thread's
register context is ucontext_t against CONTEXT and a stdio stream _IO_FILE against _iobuf. The names are
compared demangled with those types made one. Stand-ins that exist only off Windows
(norb's own bitmaps and message targets, where Windows has the GDI's and windows)
are not expected in the DLL.
  windows_exports.py <libnorb.so> <norb.dll>
"""
import re
import subprocess
import sys

# Exported only by libnorb.so: what Windows itself provides.
POSIX_ONLY = re.compile(r"^(NorbGetBitmapInfo|NorbGetBitmapBits|NorbDeleteBitmap|CreateMsgTarget|DestroyMsgTarget|"
                        r"PostMsgToTarget|PeekMsgFromTarget|WaitMsgFromTarget)$")

SAME_TYPES = [
    (r"\bunsigned long long\b", "uint64"),
    (r"\bunsigned long\b", "uint64"),
    (r"\blong long\b", "int64"),
    (r"\blong\b", "int64"),
    (r"\bchar16_t\b", "wchar_t"),
    (r"\b_SYSTEMTIME\b", "SYSTEMTIME"),
    (r"\b_FILETIME\b", "FILETIME"),
    (r"\btagRECT\b", "RECT"),
    (r"\btagPOINT\b", "POINT"),
    (r"\bHBITMAP__\*", "HBITMAP"),
    (r"\bNorbBitmap\*", "HBITMAP"),
    (r"\bHWND__\*", "HWND"),
    (r"\bucontext_t\b", "CONTEXT"),
    (r"\b_CONTEXT\b", "CONTEXT"),
    (r"\b_IO_FILE\b", "FILE"),
    (r"\b_iobuf\b", "FILE"),
]


def demangled(names, tool):
    out = subprocess.run([tool], input="\n".join(names), capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def same_types(name):
    for pattern, replacement in SAME_TYPES:
        name = re.sub(pattern, replacement, name)
    return name


# Not the interface: C++ library code that the compiler instantiated inside libnorb.so
# (exported with default visibility), and the names of type information, which the
# DLL keeps inside the type information itself.
NOT_INTERFACE = re.compile(r"^((vtable|VTT|typeinfo) for |\S+ )?(std|__gnu_cxx)::|^typeinfo name for ")


def linux_exports(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if len(line.split()) >= 3]
    # The version node of the shared object is no export of the interface.
    names = [n for n in names if not n.startswith("NORB_")]
    return {d: n for d, n in zip(demangled(names, "c++filt"), names) if not NOT_INTERFACE.match(d)}


def windows_exports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True,
                         check=True).stdout
    table = out.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    names = [line.split("]", 1)[1].strip() for line in table.splitlines() if "]" in line]
    return demangled(names, "x86_64-w64-mingw32-c++filt")


def main():
    linux = linux_exports(sys.argv[1])
    windows = {same_types(n) for n in windows_exports(sys.argv[2])}
    missing = sorted(n for n in linux if same_types(n) not in windows and not POSIX_ONLY.match(n.split("(")[0]))
    for name in missing:
        print("missing from norb.dll: %s (%s)" % (name, linux[name]))
    print("%d exports of libnorb.so compared, %d missing" % (len(linux), len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
