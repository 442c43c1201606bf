#!/usr/bin/env python3
"""Writes samples/sample.pdb: a short PalmDoc text (uncompressed, windows-1252)."""
import struct, pathlib

TEXT = """Bienvenue dans Quorvin Reader

Ce petit document est un texte PalmDoc : une base de données Palm de type « TEXt »,
dont les enregistrements contiennent le texte brut, ici non compressé.

Quorvin Reader ouvre les documents vAzir 3 et les textes PalmDoc, et convertit en mémoire
les pages HTML et les fichiers texte en documents vAzir.

Élan, cœur, façade, naïveté, où, là : les accents passent par la table windows-1252.
"""

def main():
    data = TEXT.encode("cp1252")
    chunks = [data[i:i + 4096] for i in range(0, len(data), 4096)]
    rec0 = struct.pack(">HHIHHI", 1, 0, len(data), len(chunks), 4096, 0)
    records = [rec0] + chunks
    n = len(records)
    header = b"Quorvin sample".ljust(32, b"\0")
    # attributes, version, created, modified, backup, modnum, appinfo, sortinfo
    header += struct.pack(">HHIIIIII", 0, 0, 0xE0000000, 0xE0000000, 0, 0, 0, 0)
    header += b"TEXtREAd" + struct.pack(">IIH", 0, 0, n)
    offset = 78 + 8 * n
    table = b""
    for r in records:
        table += struct.pack(">II", offset, 0)
        offset += len(r)
    out = pathlib.Path(__file__).with_name("sample.pdb")
    out.write_bytes(header + table + b"".join(records))

if __name__ == "__main__":
    main()
