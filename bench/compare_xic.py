#!/usr/bin/env python3
"""Compares two XIC matrices (.npy, spectra x targets) point for point: ours and
the pymzML peer's. Exit status 1 when any point differs beyond float32 rounding."""
import sys, numpy as np
ours, peer = np.load(sys.argv[1]), np.load(sys.argv[2])
if ours.shape != peer.shape:
    print('shape differs: ours %s, peer %s' % (ours.shape, peer.shape)); sys.exit(1)
exact = np.count_nonzero(ours == peer)
a, b = ours.astype(np.float64), peer.astype(np.float64)
# Both sum float32 intensities in double and round once to float32; the peer takes
# a difference of cumulative sums, which may round the last float32 bit differently.
scale = np.maximum(np.abs(a), np.abs(b))
bad = np.abs(a - b) > np.maximum(scale * 2.0 ** -22, 0.0)
print('points=%d exact=%d beyond_float32=%d max_rel=%.3g' % (
    a.size, exact, np.count_nonzero(bad), float(np.max(np.abs(a - b) / np.where(scale > 0, scale, 1)))))
sys.exit(1 if bad.any() else 0)
