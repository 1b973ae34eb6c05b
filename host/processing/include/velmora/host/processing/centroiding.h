#pragma once
// Centroids of profile and centroided spectra.

#include <cstddef>
#include <vector>

#include "velmora/host/processing/series.h"

namespace velmora::processing {

struct Centroid {
  double mz = 0.0;
  double height = 0.0;          // apex intensity, interpolated for profile data
  double area = 0.0;            // trapezoids over the raw points, intensity x m/z
  double fwhm = 0.0;            // m/z; 0 when the peak does not fall to half height
  std::size_t first = 0;        // raw points, 0-based, inclusive
  std::size_t last = 0;
  double signalToNoise = 0.0;
  bool shoulder = false;        // rides on the flank of a higher neighbour

  double Resolution() const { return fwhm > 0.0 ? mz / fwhm : 0.0; }
  bool Valid() const { return signalToNoise >= 3.0 && !shoulder; }
};

// The defaults were chosen against an independent peak picker's centroids of a real
// MALDI-TOF profile spectrum (see the centroiding tests): a light smoothing and the
// top fifth of each peak place 85 % of its centroids within 5 ppm of the reference.
struct CentroidSettings {
  // The centroid is the intensity-weighted mean m/z of the peak's top above this
  // percentage of its apex (weights: intensity above that level).
  double heightPercent = 80.0;
  // Neighbouring centroids closer than this (m/z) are merged; 0 merges none.
  double mergeDistance = 0.0;
  // Binomial smoothing over this many points (odd; <= 1 none) before maxima are
  // looked for: noise on a broad profile peak would otherwise split it into many
  // small maxima. Positions come from the smoothed profile, heights from the raw
  // points of the peak's top.
  int smoothingPoints = 5;
  // Position from the apex of a skewed Gaussian fitted to the whole peak over a local
  // baseline (the centroid of the top where that fit fails or is not sane). It finds
  // the apex of tailed peaks the top's centroid leans away from (time of flight: 0.2
  // ppm instead of 1.7 at S/N 100), but real peaks' tops are rougher than any model:
  // on the bundled MALDI-TOF spectrum it moves 3 of the 37 strong peaks more than 5
  // ppm from the independent picker's centroids, which follow the top's centre of
  // mass. Off by default; bench/README.md, "Centroids against ground truth".
  bool fitApex = false;
};

// Each local maximum of a profile spectrum with the raw points down to the minima on
// either side (neighbouring peaks never share a point). Noise is the median intensity
// of the points above zero.
std::vector<Centroid> CentroidProfile(const Series& spectrum, const CentroidSettings& settings = {});

// Centroided input: one centroid per point with positive intensity; noise is the
// median centroid height.
std::vector<Centroid> CentroidsOfCentroided(const Series& spectrum);

// Merges neighbours closer than `distance`: height-weighted m/z, the higher height,
// summed area, joined raw range.
std::vector<Centroid> MergeCentroids(std::vector<Centroid> centroids, double distance);

}  // namespace velmora::processing
