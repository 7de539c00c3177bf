#include "oSinogramArray.hh"

#include <algorithm>
#include <new>
#include <stdexcept>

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
