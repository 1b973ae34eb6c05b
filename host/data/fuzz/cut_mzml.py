#!/usr/bin/env python3
"""Cut a small valid mzML out of a real run, as a fuzzing seed.

    cut_mzml.py IN OUT --spectra 0,5 [--points 24] [--chromatogram-points 40]
                       [--zeros N] [--set I:ACCESSION=VALUE ...]

Keeps the listed spectra (0-based, in file order) and, with --chromatogram-points,
the chromatograms (else they are dropped); each binary array that is plain or zlib
(32- or 64-bit float) is cut to its first --points values, numpress arrays are kept
whole. Precursor references to spectra that are gone are dropped, the counts fixed,
and an indexed file gets its index rebuilt with correct offsets and SHA-1 checksum,
so the result is what a converter would have written for that little run.

Damaged seeds, otherwise as sound as the cut: --zeros N makes every kept spectrum's
arrays N zeros, zlib-compressed (a decompression bomb: a few bytes per million
values); --set 0:MS:1000016=NaN gives the parameter of that accession in kept
spectrum 0 the value "NaN" (here its scan start time).
Standard-library Python 3 only.
"""
import argparse
import base64
import hashlib
import re
import struct
import zlib

ZLIB = 'MS:1000574'
FLOAT32 = 'MS:1000521'
FLOAT64 = 'MS:1000523'
NUMPRESS = ('MS:1002312', 'MS:1002313', 'MS:1002314', 'MS:1002746', 'MS:1002747', 'MS:1002748')


def cut_array(bda, points):
    """A <binaryDataArray> cut to its first `points` values (None: unchanged)."""
    if any(acc in bda for acc in NUMPRESS):
        return bda
    width = 4 if FLOAT32 in bda else 8 if FLOAT64 in bda else None
    m = re.search(r'<binary>(.*?)</binary>', bda, re.S)
    if width is None or m is None:
        return bda
    raw = base64.b64decode(m.group(1))
    compressed = ZLIB in bda
    if compressed:
        raw = zlib.decompress(raw)
    raw = raw[:points * width]
    if compressed:
        raw = zlib.compress(raw)
    text = base64.b64encode(raw).decode()
    bda = bda[:m.start(1)] + text + bda[m.end(1):]
    return re.sub(r'encodedLength="\d+"', 'encodedLength="%d"' % len(text), bda, count=1)


def cut_element(elem, points):
    if points is None:
        return elem
    elem = re.sub(r'<binaryDataArray .*?</binaryDataArray>', lambda m: cut_array(m.group(0), points), elem,
                  flags=re.S)
    n = min(points, int(re.search(r'defaultArrayLength="(\d+)"', elem).group(1)))
    return re.sub(r'defaultArrayLength="\d+"', 'defaultArrayLength="%d"' % n, elem, count=1)


def zeros_array(bda, count):
    """A plain or zlib float <binaryDataArray> holding `count` zeros, zlib-compressed."""
    width = 4 if FLOAT32 in bda else 8
    packer = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    raw = b''
    left = count * width
    while left > 0:
        raw += packer.compress(chunk[:min(left, len(chunk))])
        left -= min(left, len(chunk))
    raw += packer.flush()
    if ZLIB not in bda:
        bda = re.sub(r'(<cvParam [^>]*accession="(?:MS:1000576)"[^>]*/>)',
                     '<cvParam cvRef="MS" accession="%s" name="zlib compression" value=""/>' % ZLIB, bda, count=1)
    text = base64.b64encode(raw).decode()
    m = re.search(r'<binary>(.*?)</binary>', bda, re.S)
    bda = bda[:m.start(1)] + text + bda[m.end(1):]
    return re.sub(r'encodedLength="\d+"', 'encodedLength="%d"' % len(text), bda, count=1)


def zeros_element(elem, count):
    elem = re.sub(r'<binaryDataArray .*?</binaryDataArray>', lambda m: zeros_array(m.group(0), count), elem,
                  flags=re.S)
    return re.sub(r'defaultArrayLength="\d+"', 'defaultArrayLength="%d"' % count, elem, count=1)


def set_param(elem, accession, value):
    pattern = r'(<cvParam [^>]*accession="%s"[^>]*value=")[^"]*(")' % re.escape(accession)
    if re.search(pattern, elem) is None:
        raise SystemExit('no parameter %s in the spectrum' % accession)
    return re.sub(pattern, lambda m: m.group(1) + value + m.group(2), elem, count=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('src')
    ap.add_argument('dst')
    ap.add_argument('--spectra', default='')
    ap.add_argument('--points', type=int)
    ap.add_argument('--chromatogram-points', type=int)
    ap.add_argument('--zeros', type=int)
    ap.add_argument('--set', action='append', default=[])
    args = ap.parse_args()
    keep = [int(i) for i in args.spectra.split(',') if i]

    text = open(args.src, encoding='utf-8').read()
    indexed = '<indexedmzML' in text
    body = re.search(r'<mzML[ >].*?</mzML>', text, re.S).group(0)

    spectra = re.findall(r'<spectrum [^>]*>.*?</spectrum>', body, re.S)
    chosen = [re.sub(r'index="\d+"', 'index="%d"' % i, cut_element(spectra[k], args.points), count=1)
              for i, k in enumerate(keep)]
    if args.zeros is not None:
        chosen = [zeros_element(s, args.zeros) for s in chosen]
    for change in args.set:
        where, assignment = change.split(':', 1)
        accession, value = assignment.split('=', 1)
        chosen[int(where)] = set_param(chosen[int(where)], accession, value)
    ids = {re.search(r'\bid="([^"]+)"', s).group(1) for s in chosen}
    chosen = [re.sub(r' spectrumRef="([^"]+)"', lambda m: m.group(0) if m.group(1) in ids else '', s)
              for s in chosen]

    def replace_list(body, tag, items):
        m = re.search(r'<%sList [^>]*>.*?</%sList>' % (tag, tag), body, re.S)
        if m is None:
            return body
        if not items:
            return body[:m.start()] + body[m.end():]
        head = re.match(r'<%sList [^>]*>' % tag, m.group(0)).group(0)
        head = re.sub(r'count="\d+"', 'count="%d"' % len(items), head)
        new = head + '\n' + '\n'.join(items) + '\n</%sList>' % tag
        return body[:m.start()] + new + body[m.end():]

    body = replace_list(body, 'spectrum', chosen)
    chromatograms = []
    if args.chromatogram_points is not None:
        chromatograms = [cut_element(c, args.chromatogram_points)
                         for c in re.findall(r'<chromatogram [^>]*>.*?</chromatogram>', body, re.S)]
    body = replace_list(body, 'chromatogram', chromatograms)

    if not indexed:
        prolog = text[:text.index('<mzML')]
        open(args.dst, 'wb').write((prolog + body + '\n').encode('utf-8'))
        return
    prolog = text[:text.index('<mzML')]
    doc = (prolog + body + '\n').encode('utf-8')

    def offsets(tag):
        return [(m.group(1).decode(), m.start()) for m in re.finditer(rb'<' + tag + rb' [^>]*?\bid="([^"]*)"', doc)]

    idx = '<indexList count="2">\n'
    for name, tag in (('spectrum', b'spectrum'), ('chromatogram', b'chromatogram')):
        idx += '<index name="%s">\n' % name
        idx += ''.join('<offset idRef="%s">%d</offset>\n' % o for o in offsets(tag))
        idx += '</index>\n'
    idx += '</indexList>\n'
    pre = doc + idx.encode() + b'<indexListOffset>%d</indexListOffset>\n<fileChecksum>' % len(doc)
    out = pre + hashlib.sha1(pre).hexdigest().encode() + b'</fileChecksum>\n</indexedmzML>\n'
    open(args.dst, 'wb').write(out)


if __name__ == '__main__':
    main()
