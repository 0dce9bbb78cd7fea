// Move-only owners for COM interface pointers, BSTR texts and VARIANTs.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }

  Interface* operator->() const { return pointer_; }
  [[nodiscard]] Interface* Get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out-parameters of creating calls; releases what was held first.
  [[nodiscard]] Interface** Put() {
    Reset();
    return &pointer_;
  }
  [[nodiscard]] void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  void Reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

class UniqueBstr {
 public:
  explicit UniqueBstr(const wchar_t* text) : text_(SysAllocString(text)) {}
  ~UniqueBstr() { SysFreeString(text_); }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  [[nodiscard]] BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

class UniqueVariant {
 public:
  UniqueVariant() { VariantInit(&value_); }
  ~UniqueVariant() { VariantClear(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  [[nodiscard]] VARIANT* Put() {
    VariantClear(&value_);
    return &value_;
  }
  [[nodiscard]] const VARIANT& Get() const { return value_; }

 private:
  VARIANT value_;
};
