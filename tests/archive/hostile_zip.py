"""Zip archives that no honest writer makes, built byte by byte.

    hostile_zip.py count PATH              one stored entry, a.txt; the zip64 end record
                                           claims 2^40 entries
    hostile_zip.py shared PATH N SIZE      N entries that all point at one deflate stream
                                           of SIZE zero bytes
    hostile_zip.py nested PATH ORDER       a stored entry whose data holds all of another
                                           entry; ORDER outer-first or inner-first gives
                                           the order of the central directory
    hostile_zip.py odd PATH                stored entries of an unknown method, encrypted,
                                           named ".", with sizes in zip64 records that are
                                           whole, cut short, overrun, missing or past any
                                           file, a folder told by its attributes alone, and
                                           two entries of the same impossible date

The tool tests import the module; the C++ suites run it.
"""
import struct
import sys
import zlib

STORED, DEFLATED = 0, 8
DOS_DATE = 0x21  # 1980-01-01


def local_header(name, method, crc, compressed, size, flags=0, date=DOS_DATE):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, date, crc, compressed, size,
                       len(name), 0) + name


def central_header(name, method, crc, compressed, size, offset, flags=0, extra=b"", date=DOS_DATE, attributes=0):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, date, crc, compressed, size,
                       len(name), len(extra), 0, 0, 0, attributes, offset) + name + extra


def end_record(count, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, directory_size, directory_offset, 0)


def count_claim():
    name, data = b"a.txt", b"hello"
    crc = zlib.crc32(data)
    local = local_header(name, STORED, crc, len(data), len(data)) + data
    central = central_header(name, STORED, crc, len(data), len(data), 0)
    claimed = 1 << 40
    zip64_end_at = len(local) + len(central)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, claimed, claimed, len(central),
                            len(local))
    locator = struct.pack("<IIQI", 0x07064B50, 0, zip64_end_at, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return local + central + zip64_end + locator + end


def shared_stream(entries, size):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    stream, crc, left = [], 0, size
    while left:
        piece = chunk[:min(left, len(chunk))]
        stream.append(compressor.compress(piece))
        crc = zlib.crc32(piece, crc)
        left -= len(piece)
    stream.append(compressor.flush())
    data = b"".join(stream)
    # Every central entry names the one local header; their names have its length.
    names = [b"%04d.bin" % i for i in range(entries)]
    body = local_header(names[0], DEFLATED, crc, len(data), size) + data
    central = b"".join(central_header(n, DEFLATED, crc, len(data), size, 0) for n in names)
    return body + central + end_record(entries, len(central), len(body))


def nested(order):
    inner_data = b"inner entry " * 100
    packed = zlib.compressobj(6, zlib.DEFLATED, -15)
    inner_stream = packed.compress(inner_data) + packed.flush()
    inner_crc = zlib.crc32(inner_data)
    inner_name, outer_name = b"inner.txt", b"outer.txt"
    inner = local_header(inner_name, DEFLATED, inner_crc, len(inner_stream), len(inner_data)) + inner_stream
    outer_head = local_header(outer_name, STORED, zlib.crc32(inner), len(inner), len(inner))
    body = outer_head + inner
    entries = [central_header(outer_name, STORED, zlib.crc32(inner), len(inner), len(inner), 0),
               central_header(inner_name, DEFLATED, inner_crc, len(inner_stream), len(inner_data),
                              len(outer_head))]
    if order == "inner-first":
        entries.reverse()
    central = b"".join(entries)
    return body + central + end_record(len(entries), len(central), len(body))


def extra_field(field_id, data):
    return struct.pack("<HH", field_id, len(data)) + data


def odd_entries():
    data, lost, n = b"hello", 0xFFFFFFFF, 5
    timestamp = extra_field(0x5455, b"\x01\0\0\0\0")
    sizes = extra_field(1, struct.pack("<QQ", n, n))
    # name, method, flags, (size, compressed size) in the headers, central extra field
    entries = [(b"method.bin", 12, 0, (n, n), b""),
               (b"secret.bin", STORED, 1, (n, n), b""),
               (b".", STORED, 0, (n, n), b""),
               (b"zip64.bin", STORED, 0, (lost, lost), timestamp + sizes),
               (b"zip64-short.bin", STORED, 0, (lost, lost), extra_field(1, struct.pack("<Q", n))),
               (b"zip64-overrun.bin", STORED, 0, (lost, lost), sizes[:-1]),
               (b"zip64-missing.bin", STORED, 0, (lost, lost), timestamp),
               (b"zip64-compressed.bin", STORED, 0, (n, lost), extra_field(1, struct.pack("<Q", n))),
               (b"zip64-huge.bin", STORED, 0, (lost, lost), extra_field(1, struct.pack("<QQ", n, (1 << 64) - 1)))]
    body, central = b"", b""
    for name, method, flags, (size, compressed), extra in entries:
        central += central_header(name, method, zlib.crc32(data), compressed, size, len(body), flags, extra)
        body += local_header(name, method, zlib.crc32(data), compressed, size, flags) + data
    # A folder by its MS-DOS attribute; then a date of month 0, twice.
    central += central_header(b"attr-folder", STORED, 0, 0, 0, len(body), attributes=0x10)
    body += local_header(b"attr-folder", STORED, 0, 0, 0)
    for name in (b"undated-1.txt", b"undated-2.txt"):
        central += central_header(name, STORED, zlib.crc32(data), n, n, len(body), date=0)
        body += local_header(name, STORED, zlib.crc32(data), n, n, date=0) + data
    return body + central + end_record(len(entries) + 3, len(central), len(body))


def build(kind, *args):
    if kind == "count":
        return count_claim()
    if kind == "shared":
        return shared_stream(int(args[0]), int(args[1]))
    if kind == "nested":
        return nested(args[0])
    if kind == "odd":
        return odd_entries()
    raise ValueError("unknown kind " + kind)


def write(path, kind, *args):
    with open(path, "wb") as f:
        f.write(build(kind, *args))


if __name__ == "__main__":
    write(sys.argv[2], sys.argv[1], *sys.argv[3:])
