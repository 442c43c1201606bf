#!/usr/bin/env python3
"""Writes the reader's character-set and lower-case tables as compact C++ arrays.

Usage: format/tools/gen_charset_tables.py [CORPORA_DIR]
CORPORA_DIR defaults to ../shared/corpora next to the project. The output,
format/src/read/charset_tables.cpp and format/src/read/mbcs_tables.cpp, is
committed, so the project builds without the mapping files.

Sources: the WHATWG encoding indexes and the Unicode mapping files (vendor
tables, Windows best-fit byte-to-Unicode sections). Where the reader's table
departs from a source, the departure is written out below, next to the source
it overrides.

Choices: Shift_JIS and EUC-JP share the WHATWG jis0208 index (the code page 932
mapping, NEC rows included); EUC-KR is the WHATWG euc-kr index on the 94 x 94
area with the user-defined rows of the Windows best-fit table; GB follows the
current WHATWG gb18030 index (the GB18030-2022 edition); Big5 is the byte-to-
Unicode part of the Windows best-fit table for code page 950.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'format', 'src', 'read')
CORPORA = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(ROOT), 'shared', 'corpora')
if not os.path.isdir(CORPORA):
    CORPORA = '/work/shared/corpora'
WHATWG = os.path.join(CORPORA, 'whatwg-encoding')
UMAP = os.path.join(CORPORA, 'unicode-mappings')
UNMAPPED = 0xFFFF


def read_pairs(path, comment='#'):
    """Byte/code pairs of a mapping file; undefined entries are left out."""
    pairs = {}
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            line = line.split(comment, 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) < 2:
                continue
            pairs[int(parts[0], 16)] = int(parts[1], 16)
    return pairs


def read_index(name, base=WHATWG):
    index = {}
    with open(os.path.join(base, name), encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            parts = line.split()
            index[int(parts[0])] = int(parts[1], 16)
    return index


def read_bestfit(path):
    """The byte-to-Unicode sections of a Windows best-fit file: single bytes
    and {lead: {trail: code}}. The WCTABLE (best fit back) is never read."""
    single, double = {}, {}
    section, lead = None, None
    with open(path, encoding='latin-1') as f:
        for raw in f:
            line = raw.split(';', 1)[0].strip()
            if not line:
                continue
            word = line.split()[0]
            if word == 'MBTABLE':
                section = 'mb'
                continue
            if word == 'DBCSTABLE':
                section = 'db'
                lead = int(re.search(r'LeadByte = (0x[0-9a-fA-F]+)', raw).group(1), 16)
                double[lead] = {}
                continue
            if word in ('WCTABLE', 'ENDCODEPAGE', 'DBCSRANGE', 'CODEPAGE', 'CPINFO'):
                section = None
                continue
            parts = line.split()
            if section is None or len(parts) < 2 or not parts[0].startswith('0x'):
                continue
            b, c = int(parts[0], 16), int(parts[1], 16)
            if section == 'mb':
                single[b] = c
            else:
                double[lead][b] = c
    return single, double


# ---------------------------------------------------------------- single-byte

def iso_table(part):
    folder = os.path.join(UMAP, 'iso8859')
    name = next(n for n in os.listdir(folder) if n.lower() == '8859-%d.txt' % part)
    src = read_pairs(os.path.join(folder, name))
    return [b if b < 0x80 else (src.get(b, 0) if b >= 0xA0 else 0) for b in range(256)]


def windows_table(cp):
    name = 'CP874.TXT' if cp == 874 else 'cp%d.txt' % cp
    src = read_pairs(os.path.join(UMAP, 'vendors', 'micsft', 'windows', name))
    table = []
    for b in range(256):
        if b < 0x80:
            table.append(b)
        elif b in src:
            table.append(src[b])
        elif b < 0xA0:
            table.append(b)  # undefined C1 bytes stand for the C1 code point of the same value
        else:
            table.append(0)
    return table


def koi8_table(name):
    src = read_pairs(os.path.join(UMAP, 'vendors', 'misc', name))
    return [src[b] for b in range(256)]


def single_byte_tables():
    tables = [
        iso_table(2), iso_table(3), iso_table(4), iso_table(5), iso_table(6),
        iso_table(7), iso_table(8), windows_table(1254), iso_table(15),
        koi8_table('KOI8-R.TXT'), koi8_table('KOI8-U.TXT'),
        windows_table(1250), windows_table(1251), windows_table(1253), windows_table(1255),
        windows_table(1256), windows_table(1257), windows_table(1258), windows_table(874),
    ]
    # ISO-8859-7 in its 1987 form.
    t = tables[5]
    t[0xA1], t[0xA2], t[0xA4], t[0xA5], t[0xAA] = 0x02BD, 0x02BC, 0, 0, 0
    # ISO-8859-8 in its 1988 form.
    t = tables[6]
    t[0xAF], t[0xFD], t[0xFE] = 0x203E, 0, 0
    # windows-1255 0xCA as Windows maps it (the vendor file leaves it undefined).
    tables[14][0xCA] = 0x05BA
    for t in tables:
        t[0] = 0
        assert len(t) == 256 and all(c <= 0xFFFF for c in t)
    return tables


def runs_of(table):
    """Sorted runs: (start, explicit codes, base). Bytes past the explicit
    list continue linearly from base; UNMAPPED as a base leaves them unmapped."""
    vals = [UNMAPPED if (c == 0 and b != 0) else c for b, c in enumerate(table)]
    # maximal stretches that are linear (or all unmapped)
    stretches = []
    b = 0
    while b < 256:
        e = b + 1
        while e < 256 and ((vals[b] == UNMAPPED and vals[e] == UNMAPPED) or
                           (vals[b] != UNMAPPED and vals[e] == vals[e - 1] + 1 and vals[e - 1] != UNMAPPED)):
            e += 1
        stretches.append((b, e))
        b = e
    runs = []
    start, explicit = None, []
    for s, e in stretches:
        if start is None:
            start, explicit = s, []
        if e - s >= 3 or e == 256:
            runs.append((start, explicit, vals[s]))
            start = None
        else:
            explicit.extend(vals[s:e])
    return runs


def expand_runs(runs):
    out = [0] * 256
    for i, (start, explicit, base) in enumerate(runs):
        end = runs[i + 1][0] if i + 1 < len(runs) else 256
        for b in range(start, end):
            k = b - start
            v = explicit[k] if k < len(explicit) else (UNMAPPED if base == UNMAPPED else base + k - len(explicit))
            out[b] = 0 if v == UNMAPPED else v
    return out


# ---------------------------------------------------------------- multi-byte

def jis0208():
    idx = read_index('index-jis0208.txt')
    return [idx.get(p, UNMAPPED) for p in range(94 * 94)]


def jis0212():
    idx = read_index('index-jis0212.txt')
    t = [idx.get(p, UNMAPPED) for p in range(94 * 94)]
    t[(0x22 - 0x21) * 94 + (0x37 - 0x21)] = 0xFF5E  # 0x2237
    return t


def ksx1001():
    idx = read_index('index-euc-kr.txt')
    t = []
    for lead in range(0xA1, 0xFF):
        for trail in range(0xA1, 0xFF):
            t.append(idx.get((lead - 0x81) * 190 + trail - 0x41, UNMAPPED))
    # user-defined rows 0xC9 and 0xFE as Windows maps them: private use from U+E000
    _, double = read_bestfit(os.path.join(UMAP, 'vendors', 'micsft', 'WindowsBestFit', 'bestfit949.txt'))
    for lead in (0xC9, 0xFE):
        for trail in range(0xA1, 0xFF):
            t[(lead - 0xA1) * 94 + trail - 0xA1] = double[lead][trail]
    t[(0xA1 - 0xA1) * 94 + 0xA9 - 0xA1] = 0x0026  # 0xA1A9
    return t


def gb_two_byte():
    idx = read_index('index-gb18030.txt')
    return [idx.get(p, UNMAPPED) for p in range(23940)]


def gb_ranges():
    idx = read_index('index-gb18030-ranges.txt')
    rng = sorted((p, c) for p, c in idx.items() if p < 39420)
    # Pointer 7457 is U+E7C7 (the ranges would give U+1E3F, which 0xA8BC has).
    at = max(i for i, r in enumerate(rng) if r[0] <= 7457)
    p0, c0 = rng[at]
    rng[at + 1:at + 1] = [(7457, 0xE7C7), (7458, c0 + 7458 - p0)]
    if p0 == 7457:
        del rng[at]
    return rng


def big5():
    _, double = read_bestfit(os.path.join(UMAP, 'vendors', 'micsft', 'WindowsBestFit', 'bestfit950.txt'))
    t = []
    for lead in range(0x81, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            t.append(double.get(lead, {}).get(trail, UNMAPPED))
    assert len(t) == 19782
    return t


# ---------------------------------------------------------------- output

HEADER = '''// Generated by format/tools/gen_charset_tables.py from the WHATWG encoding
// indexes, the Unicode mapping files and ICU's lower-case mapping. Do not edit.
#include "read/charset_tables.h"

namespace qr::read::charset_data {
'''


def u16_array(name, values, per_line=16):
    lines = ['const std::uint16_t %s[%d] = {' % (name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append('    ' + ','.join('0x%x' % v for v in values[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def write_charset(tables):
    out = [HEADER]
    pool, run_rows, firsts = [], [], []
    for t in tables:
        runs = runs_of(t)
        assert expand_runs(runs) == t
        firsts.append(len(run_rows))
        for start, explicit, base in runs:
            run_rows.append('    {0x%02x, %d, %d, 0x%04x},' % (start, len(explicit), len(pool), base))
            pool.extend(explicit)
    firsts.append(len(run_rows))
    out.append(u16_array('single_byte_pool', pool))
    out.append('const SingleByteRun single_byte_runs[%d] = {' % len(run_rows))
    out.extend(run_rows)
    out.append('};')
    out.append('const std::uint16_t single_byte_first_run[%d] = {%s};' % (len(firsts), ', '.join(map(str, firsts))))
    out.append('\n}  // namespace qr::read::charset_data\n')
    with open(os.path.join(OUT, 'charset_tables.cpp'), 'w') as f:
        f.write('\n'.join(out))


def pack(values):
    """Runs of four or more consecutive code points (or unmapped entries) as
    (0x8000 | length, first value); other entries as (length, values...)."""
    out, literal = [], []

    def flush():
        if literal:
            out.append(len(literal))
            out.extend(literal)
            literal.clear()
    i = 0
    while i < len(values):
        j = i + 1
        while j < len(values) and j - i < 0x7FFF and (
                (values[i] == UNMAPPED and values[j] == UNMAPPED) or
                (values[i] != UNMAPPED and values[j] == values[j - 1] + 1)):
            j += 1
        if j - i >= 4:
            flush()
            out.extend([0x8000 | (j - i), values[i]])
        else:
            literal.extend(values[i:j])
            if len(literal) >= 0x7FFF - 4:
                flush()
        i = j
    flush()
    assert unpack(out) == values
    return out


def unpack(packed):
    out, i = [], 0
    while i < len(packed):
        h = packed[i]
        if h & 0x8000:
            n, v = h & 0x7FFF, packed[i + 1]
            out.extend([UNMAPPED] * n if v == UNMAPPED else range(v, v + n))
            i += 2
        else:
            out.extend(packed[i + 1:i + 1 + h])
            i += 1 + h
    return out


def packed_array(name, values):
    packed = pack(values)
    return u16_array(name + '_packed', packed) + '\nconst std::size_t %s_packed_size = %d;' % (name, len(packed))


def write_mbcs():
    out = [HEADER]
    out.append(packed_array('jis0208', jis0208()))
    out.append(packed_array('jis0212', jis0212()))
    out.append(packed_array('ksx1001', ksx1001()))
    out.append(packed_array('gb_two_byte', gb_two_byte()))
    rng = gb_ranges()
    out.append('const GbRange gb_ranges[%d] = {' % len(rng))
    for i in range(0, len(rng), 6):
        out.append('    ' + ' '.join('{%d, 0x%x},' % r for r in rng[i:i + 6]))
    out.append('};')
    out.append('const std::size_t gb_range_count = %d;' % len(rng))
    out.append(packed_array('big5', big5()))
    out.append('\n}  // namespace qr::read::charset_data\n')
    with open(os.path.join(OUT, 'mbcs_tables.cpp'), 'w') as f:
        f.write('\n'.join(out))


def main():
    write_charset(single_byte_tables())
    write_mbcs()


if __name__ == '__main__':
    main()
