#pragma once
// cuda::Vector1<T>: a growable array in device memory. It only grows: `create` and `assign` keep the
// block when it is large enough and replace it by a block of exactly the requested size otherwise.
// Memory comes from a veldor::gpu::Device (the CUDA runtime or its CPU emulation); every failure
// raises the module's "CUDA error: " report.
//
// Code inside namespace cuda spells the standard library ::std, because CUDA's own headers open a
// cuda::std namespace.

#include "gpu/cuda_error.h"
#include "gpu/device_interface.h"

#include <cstddef>

namespace cuda {

template <class T>
class Vector1 {
 public:
  /// An empty array (null, 0, 0) on `device`, which must outlive it.
  explicit Vector1(veldor::gpu::Device& device) : m_pDevice(&device) {}
  ~Vector1() {
    if (m_pData != nullptr) m_pDevice->release(m_pData);  // no report from a destructor
  }
  Vector1(const Vector1&) = delete;
  Vector1& operator=(const Vector1&) = delete;

  /// Makes room for nSize elements: a new block of exactly nSize elements when the capacity is
  /// smaller (the old block is freed), otherwise only the size changes. Contents are not kept.
  void create(int nSize) {
    if (m_nCapacity < nSize) {
      T* pNewData = nullptr;
      check(m_pDevice->allocate(reinterpret_cast<void**>(&pNewData), bytes(nSize)),
            "cudaMalloc( &pNewData, nSize * sizeof( T ) )", "cuda::Vector1<T>::create", __LINE__);
      if (m_pData != nullptr) m_pDevice->release(m_pData);
      m_pData = pNewData;
      m_nCapacity = nSize;
    }
    m_nSize = nSize;
  }

  /// Copies nSize host elements to the device, into the existing block when it is large enough,
  /// otherwise into a new block of exactly nSize elements (freed again if the copy fails).
  void assign(const T* pData, int nSize) {
    if (m_nCapacity >= nSize) {
      if (nSize > 0) {
        check(m_pDevice->copyToDevice(m_pData, pData, bytes(nSize)),
              "cudaMemcpy( m_pData, pData, nSize * sizeof( T ), cudaMemcpyHostToDevice )",
              "cuda::Vector1<T>::assign", __LINE__);
      }
      m_nSize = nSize;
      return;
    }
    T* pNewData = nullptr;
    check(m_pDevice->allocate(reinterpret_cast<void**>(&pNewData), bytes(nSize)),
          "cudaMalloc( &pNewData, nSize * sizeof( T ) )", "cuda::Vector1<T>::assign", __LINE__);
    const int copyError = m_pDevice->copyToDevice(pNewData, pData, bytes(nSize));
    if (copyError != veldor::gpu::deviceError::kSuccess) {
      m_pDevice->release(pNewData);
      check(copyError, "cudaMemcpy( pNewData, pData, nSize * sizeof( T ), cudaMemcpyHostToDevice )",
            "cuda::Vector1<T>::assign", __LINE__);
    }
    if (m_pData != nullptr) m_pDevice->release(m_pData);
    m_pData = pNewData;
    m_nSize = nSize;
    m_nCapacity = nSize;
  }

  /// The device pointer (null until the first allocation).
  T* data() const { return m_pData; }
  /// Elements in use.
  int size() const { return m_nSize; }
  /// Elements allocated.
  int capacity() const { return m_nCapacity; }

 private:
  static ::std::size_t bytes(int nSize) { return static_cast<::std::size_t>(nSize) * sizeof(T); }

  void check(int code, const char* expression, const char* function, int line) const {
    if (code != veldor::gpu::deviceError::kSuccess) {
      veldor::gpu::throwCudaError(m_pDevice->errorString(code), expression, function, "Vector1", line);
    }
  }

  veldor::gpu::Device* m_pDevice;
  T* m_pData = nullptr;
  int m_nSize = 0;
  int m_nCapacity = 0;
};

}  // namespace cuda
