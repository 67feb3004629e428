#pragma once
// Owners for Windows handles, allocations and COM objects: each releases what it holds when it
// goes, on every path.

#ifdef _WIN32
#include <windows.h>  // first: the other Windows headers build on it

#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <unknwn.h>

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavu {

struct CloseHandleDeleter {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct DestroyIconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct DeleteObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct DeleteDcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct CoTaskMemFreeDeleter {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// A kernel object: a file, a pipe, an event, a process. Never INVALID_HANDLE_VALUE: a failed
// CreateFile is turned into an empty owner.
using WindowsHandle = std::unique_ptr<void, CloseHandleDeleter>;
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, DestroyIconDeleter>;
// A GDI object: a bitmap, a brush, a font.
template <class T>
using GdiObject = std::unique_ptr<std::remove_pointer_t<T>, DeleteObjectDeleter>;
using DeviceContext = std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDcDeleter>;
// Memory a call allocated with CoTaskMemAlloc (COM) or LocalAlloc (FormatMessage).
template <class T>
using CoTaskMemory = std::unique_ptr<T, CoTaskMemFreeDeleter>;
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

// One COM interface pointer.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// A BSTR that a call filled in.
class Bstr {
 public:
  Bstr() = default;
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR* put() { return &text_; }
  // Empty when no text was filled in.
  std::u16string_view text() const {
    return text_ ? std::u16string_view(reinterpret_cast<const char16_t*>(text_), SysStringLen(text_))
                 : std::u16string_view();
  }

 private:
  BSTR text_ = nullptr;
};

// A PROPVARIANT that a call filled in.
class PropVariant {
 public:
  PropVariant() { PropVariantInit(&value_); }
  ~PropVariant() { PropVariantClear(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;

  PROPVARIANT* put() { return &value_; }
  const PROPVARIANT& get() const { return value_; }

 private:
  PROPVARIANT value_;
};

}  // namespace tavu
#endif
