#pragma once
// Reading a host data object's points as a Series.

#include "velmora/framework/host/explore.h"
#include "velmora/host/processing/series.h"

namespace velmora::processing {

// Points 1..PointCount of the object. Raises 91 for an empty reference.
Series ReadSeries(const Ref<SpectrumData>& data);

}  // namespace velmora::processing
