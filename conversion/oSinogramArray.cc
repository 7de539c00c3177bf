#include "oSinogramArray.hh"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "oNumberParse.hh"
#include "oPlatform.hh"

int oSinogramArray::Allocate(int nbFrames, int nbSinograms, int nbViews, int nbRadialElements, bool isZeroed) {
  Release();
  // Nested arrays give no entries below a level whose count is 0 or less; the
  // contiguous block then holds nothing at all.
  const bool isEmpty = nbFrames <= 0 || nbSinograms <= 0 || nbViews <= 0 || nbRadialElements <= 0;
  const std::size_t nbValues = isEmpty
                                   ? 0
                                   : static_cast<std::size_t>(nbFrames) * static_cast<std::size_t>(nbSinograms) *
                                         static_cast<std::size_t>(nbViews) * static_cast<std::size_t>(nbRadialElements);
  try {
    m_values.resize(nbValues);
    Platform_AdviseLargePages(m_values.data(), nbValues * sizeof(float));
    if (isZeroed) std::fill(m_values.begin(), m_values.end(), 0.0f);
  } catch (const std::bad_alloc&) {
    Release();
    return 1;
  } catch (const std::length_error&) {
    Release();
    return 1;
  }
  m_isAllocated = true;
  m_nbFrames = nbFrames;
  m_nbSinograms = nbSinograms;
  m_nbViews = nbViews;
  m_nbRadialElements = nbRadialElements;
  m_sinoStride = isEmpty ? 0 : static_cast<std::size_t>(nbSinograms);
  m_viewStride = isEmpty ? 0 : static_cast<std::size_t>(nbViews);
  m_rowLength = isEmpty ? 0 : static_cast<std::size_t>(nbRadialElements);
  return 0;
}

void oSinogramArray::Release() {
  oFloatBlock().swap(m_values);
  m_isAllocated = false;
  m_nbFrames = 0;
  m_nbSinograms = 0;
  m_nbViews = 0;
  m_nbRadialElements = 0;
  m_sinoStride = 0;
  m_viewStride = 0;
  m_rowLength = 0;
}

void SumOverFrames(const oSinogramArray& perFrame, oSinogramArray& summed, int nbThreads) {
  const std::size_t nbValues = summed.GetNbValues();
  if (nbValues == 0) return;
  float* sums = summed.Data();
  if (perFrame.GetNbFrames() <= 0 || perFrame.GetNbValues() == 0) {
    for (std::size_t i = 0; i < nbValues; ++i) sums[i] = 0.0f;
    return;
  }
  // Sinogram by sinogram, so that the sums stay in cache while each frame's
  // values are added once, in frame order. The first frame is added to 0
  // explicitly: 0 + (-0) is +0, as the sum from zero gives.
  // Sinograms are independent: threads share them out without changing any
  // sum (a small array is not worth waking threads for).
  const std::size_t sinogramSize = static_cast<std::size_t>(summed.GetNbViews()) * summed.GetNbRadialElements();
  const int nbSinograms = summed.GetNbSinograms();
  int threads = nbThreads < nbSinograms ? nbThreads : nbSinograms;
  if (perFrame.GetNbValues() < (std::size_t(1) << 20)) threads = 1;
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
  for (int sino = 0; sino < nbSinograms; ++sino) {
    float* sinogramSums = summed.Row(0, sino, 0);
    const float* first = perFrame.Row(0, sino, 0);
    for (std::size_t i = 0; i < sinogramSize; ++i) sinogramSums[i] = 0.0f + first[i];
    for (int frame = 1; frame < perFrame.GetNbFrames(); ++frame) {
      const float* values = perFrame.Row(frame, sino, 0);
      for (std::size_t i = 0; i < sinogramSize; ++i) sinogramSums[i] += values[i];
    }
  }
}

int64_t SumTruncatedValues(const oSinogramArray& array) {
  int64_t sum = 0;
  const float* values = array.Data();
  for (std::size_t i = 0; i < array.GetNbValues(); ++i) {
    sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(TruncateToInt64(values[i])));
  }
  return sum;
}
