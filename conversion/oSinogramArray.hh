#ifndef VELQOR_CONVERSION_OSINOGRAMARRAY_HH
#define VELQOR_CONVERSION_OSINOGRAMARRAY_HH

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// An allocator whose value-less construction leaves the value unset, so that a
// vector can be sized without first writing every element: a sinogram that is
// about to be read from its file is written once, by the read.
template <typename T>
class oUnsetAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = oUnsetAllocator<U>;
  };
  oUnsetAllocator() noexcept = default;
  template <typename U>
  oUnsetAllocator(const oUnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// A block of float32 values sized without writing them.
using oFloatBlock = std::vector<float, oUnsetAllocator<float>>;

// A float32 sinogram array [frame][sinogram][view][radial element], the radial
// element fastest. The frame is the TOF bin of a 4-D array; a 3-D array has one
// frame and is addressed without it. The values live in one contiguous block in
// exactly that order, which is also the order of the data files, so a file is
// read straight into the block.
//
// A count of 0 or less on any level gives an array without values: loops over
// the counts then visit nothing, as nested arrays with empty levels would.
class oSinogramArray {
 public:
  oSinogramArray() = default;

  // Sizes the array and sets every value to 0, or leaves the values unset when
  // isZeroed is false (for an array that is filled next). Returns 0, or 1 when
  // the memory cannot be had (the array is then left empty and unallocated).
  // The caller refuses counts whose product leaves the 32-bit range first.
  int Allocate(int nbFrames, int nbSinograms, int nbViews, int nbRadialElements, bool isZeroed = true);
  // Frees the values; the array is then empty and unallocated.
  void Release();

  // True from a successful Allocate on, even when the array holds no value.
  bool IsAllocated() const { return m_isAllocated; }
  int GetNbFrames() const { return m_nbFrames; }
  int GetNbSinograms() const { return m_nbSinograms; }
  int GetNbViews() const { return m_nbViews; }
  int GetNbRadialElements() const { return m_nbRadialElements; }
  // Number of values held (0 when a count was 0 or less).
  std::size_t GetNbValues() const { return m_values.size(); }

  // Value of a 4-D array; indices are not checked.
  float& At(int frame, int sino, int view, int elem) { return m_values[Index(frame, sino, view, elem)]; }
  float At(int frame, int sino, int view, int elem) const { return m_values[Index(frame, sino, view, elem)]; }
  // Value of a 3-D array (frame 0); indices are not checked.
  float& At(int sino, int view, int elem) { return m_values[Index(0, sino, view, elem)]; }
  float At(int sino, int view, int elem) const { return m_values[Index(0, sino, view, elem)]; }

  // One row of nbRadialElements values.
  float* Row(int frame, int sino, int view) { return m_values.data() + Index(frame, sino, view, 0); }
  const float* Row(int frame, int sino, int view) const { return m_values.data() + Index(frame, sino, view, 0); }
  // Every value, in array order.
  float* Data() { return m_values.data(); }
  const float* Data() const { return m_values.data(); }

  // Linear position of a value in Data().
  std::size_t Index(int frame, int sino, int view, int elem) const {
    return ((static_cast<std::size_t>(frame) * m_sinoStride + static_cast<std::size_t>(sino)) * m_viewStride +
            static_cast<std::size_t>(view)) *
               m_rowLength +
           static_cast<std::size_t>(elem);
  }

 private:
  oFloatBlock m_values;
  bool m_isAllocated = false;
  int m_nbFrames = 0;
  int m_nbSinograms = 0;
  int m_nbViews = 0;
  int m_nbRadialElements = 0;
  std::size_t m_sinoStride = 0;
  std::size_t m_viewStride = 0;
  std::size_t m_rowLength = 0;
};

// The per-bin sum over the frames of perFrame into summed (one frame, same
// sinogram shape; its values need not be set): 0, plus frame 0, plus frame 1,
// ... in float32, the sinograms shared among nbThreads threads.
void SumOverFrames(const oSinogramArray& perFrame, oSinogramArray& summed, int nbThreads);

// The sum of every value of array, each truncated toward zero to a 64-bit
// integer (TruncateToInt64) before it is added; the sum wraps modulo 2^64.
int64_t SumTruncatedValues(const oSinogramArray& array);

#endif
