#!/usr/bin/env python3
"""Writes the crafted archives of the zip tests into the folder given."""
import os
import stat
import struct
import sys
import zipfile

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def link_info(name):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info


def file_info(name, mode=0o644):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFREG | mode) << 16
    return info


def write(name, entries, compression=zipfile.ZIP_DEFLATED):
    """entries: (name or ZipInfo, bytes); a name ending in "/" is a folder."""
    with zipfile.ZipFile(path(name), 'w', compression=compression) as z:
        for entry, data in entries:
            z.writestr(entry, data)


write('simple.zip', [('./a', b'A'), ('d/e/f.txt', b'deep'), ('d/g.bin', b'x' * 10000),
                     ('empty.bin', b''), (file_info('private.bin', 0o600), b'p'),
                     (file_info('tool.sh', 0o700), b'#!/bin/sh\n')])
write('folders.zip', [('top/', b''), ('top/sub/', b''), ('other/', b'')])
write('dotdot.zip', [('fine.txt', b'ok'), ('../evil', b'E')])
write('dotdot-inner.zip', [('fine.txt', b'ok'), ('a/../../evil', b'E')])
write('absolute.zip', [('fine.txt', b'ok'), ('/tmp/abs-evil', b'E')])
write('drive.zip', [('fine.txt', b'ok'), ('C:evil', b'E')])
write('drive-backslash.zip', [('fine.txt', b'ok'), ('C:\\x', b'E')])
write('backslash.zip', [('fine.txt', b'ok'), ('sub\\..\\..\\evil', b'E')])
write('link-then-file.zip', [(link_info('lnk'), b'/etc'), ('lnk/evil', b'E')])
write('duplicate.zip', [('dup', b'1'), ('dup', b'2')])
write('duplicate-dotslash.zip', [('same', b'1'), ('./same', b'2')])
write('links.zip', [('d/f.txt', b'target'), (link_info('ok'), b'd/f.txt'),
                    (link_info('d/up'), b'../f.txt'), (link_info('escape'), b'../outside'),
                    (link_info('absolute'), b'/etc'), (link_info('sub/l1'), b'..'),
                    (link_info('chain'), b'sub/l1/../outside')])

# A name in code page 437 without the UTF-8 flag (0x82 is e acute), beside a
# flagged UTF-8 name.
write('names.zip', [('cafX.txt', b'c'), ('na\u00efve.txt', b'n')])
data = open(path('names.zip'), 'rb').read().replace(b'cafX.txt', b'caf\x82.txt')
open(path('names.zip'), 'wb').write(data)

# Declared sizes that lie: "big" holds 100000 bytes but claims 10.
write('lying.zip', [('small', b'y' * 10), ('big', b'x' * 100000)])
data = bytearray(open(path('lying.zip'), 'rb').read())
for signature, offset in ((b'PK\x03\x04', 22), (b'PK\x01\x02', 24)):
    start = 0
    while True:
        at = data.find(signature, start)
        if at < 0:
            break
        name_length = struct.unpack_from('<H', data, at + (26 if signature == b'PK\x03\x04' else 28))[0]
        name_at = at + (30 if signature == b'PK\x03\x04' else 46)
        if data[name_at:name_at + name_length] == b'big':
            struct.pack_into('<I', data, at + offset, 10)
        start = at + 4
open(path('lying.zip'), 'wb').write(bytes(data))

# One entry whose central record declares a petabyte through a zip64 extra.
write('bomb.zip', [('huge', b'0' * 1000)])
data = open(path('bomb.zip'), 'rb').read()
central = data.find(b'PK\x01\x02')
eocd = data.find(b'PK\x05\x06')
record = bytearray(data[central:eocd])
name_length, extra_length, comment_length = struct.unpack_from('<HHH', record, 28)
compressed = struct.unpack_from('<I', record, 20)[0]
struct.pack_into('<II', record, 20, 0xFFFFFFFF, 0xFFFFFFFF)
extra = struct.pack('<HHQQ', 1, 16, 1 << 50, compressed)
struct.pack_into('<H', record, 30, extra_length + len(extra))
at = 46 + name_length + extra_length
record[at:at] = extra
end_record = bytearray(data[eocd:])
struct.pack_into('<I', end_record, 12, len(record))
open(path('bomb.zip'), 'wb').write(data[:central] + bytes(record) + bytes(end_record))

# The end cut off: no central directory.
write('full.zip', [('one.txt', b'1' * 5000), ('two.txt', b'2' * 5000)])
data = open(path('full.zip'), 'rb').read()
open(path('truncated.zip'), 'wb').write(data[:len(data) // 2])
os.remove(path('full.zip'))

# Intact directory, but the second file's stored data damaged.
write('damaged.zip', [('aaa-first.txt', b'first'), ('zzz-second.txt', b'S' * 1000)],
      compression=zipfile.ZIP_STORED)
data = bytearray(open(path('damaged.zip'), 'rb').read())
at = data.find(b'S' * 1000)
data[at + 500] = ord('X')
open(path('damaged.zip'), 'wb').write(bytes(data))

# The same with deflated data: the second file's compressed bytes damaged.
lines = b''.join(b'line %d of the second file\n' % i for i in range(2000))
write('damaged-deflated.zip', [('aaa-first.txt', b'first'), ('zzz-second.txt', lines)])
data = bytearray(open(path('damaged-deflated.zip'), 'rb').read())
second = data.find(b'PK\x03\x04', 1)
name_length, extra_length = struct.unpack_from('<HH', data, second + 26)
compressed = struct.unpack_from('<I', data, second + 18)[0]
data[second + 30 + name_length + extra_length + compressed // 2] ^= 0x55
open(path('damaged-deflated.zip'), 'wb').write(bytes(data))

# Entries larger than the extraction's blocks, stored and deflated, with
# copies of their contents beside the archive.
state = 12345
noise = bytearray()
while len(noise) < 700000:
    state = (state * 1103515245 + 12345) % 2 ** 31
    noise += struct.pack('<I', state)
large = [('stored.bin', bytes(noise[:700000]), zipfile.ZIP_STORED),
         ('random.bin', bytes(noise[:600001]), zipfile.ZIP_DEFLATED),
         ('text.txt', b''.join(b'row %d: some text of the row\n' % i for i in range(60000)), zipfile.ZIP_DEFLATED)]
os.makedirs(path('large-expected'), exist_ok=True)
with zipfile.ZipFile(path('large.zip'), 'w') as z:
    for name, content, compression in large:
        z.writestr(name, content, compress_type=compression)
        open(os.path.join(path('large-expected'), name), 'wb').write(content)

# Folders written with "./" before their names, as some zip tools do.
write('dotslash.zip', [('./', b''), ('./e.txt', b'E'), ('./b/', b''), ('./b/c.txt', b'C'),
                       ('./b/d/f.txt', b'F')])


def declare_sizes(name, sizes):
    """Makes each central record of the archive declare the given
    uncompressed size through a zip64 extra field."""
    data = open(path(name), 'rb').read()
    central = data.find(b'PK\x01\x02')
    eocd = data.find(b'PK\x05\x06')
    records = b''
    at = central
    for size in sizes:
        name_length, extra_length, comment_length = struct.unpack_from('<HHH', data, at + 28)
        length = 46 + name_length + extra_length + comment_length
        record = bytearray(data[at:at + length])
        compressed = struct.unpack_from('<I', record, 20)[0]
        struct.pack_into('<II', record, 20, 0xFFFFFFFF, 0xFFFFFFFF)
        extra = struct.pack('<HHQQ', 1, 16, size, compressed)
        struct.pack_into('<H', record, 30, extra_length + len(extra))
        where = 46 + name_length + extra_length
        record[where:where] = extra
        records += bytes(record)
        at += length
    end_record = bytearray(data[eocd:])
    struct.pack_into('<I', end_record, 12, len(records))
    open(path(name), 'wb').write(data[:central] + records + bytes(end_record))


# Two declared sizes whose signed 64-bit sum wraps to 0.
write('wrapping.zip', [('first', b'1' * 100), ('second', b'2' * 100)])
declare_sizes('wrapping.zip', [0x7FFFFFFFFFFFFFFF, 0x8000000000000001])

# Modes no content file may keep: world-writable, set-user-id, set-group-id.
write('modes.zip', [(file_info('open.sh', 0o777), b'#!/bin/sh\n'), (file_info('setuid', 0o4755), b'u'),
                    (file_info('sub/setgid', 0o2775), b'g'), (file_info('sub/plain.txt', 0o666), b'p')])
