#pragma once
// Core Audio error texts: the COM error object's description or the system's message text for
// the code, in the shared "message (0xCODE)" form.

#include <windows.h>

#include <string>

#include "support/result.h"
#include "support/windows_handles.h"

namespace tavu::audio::windows {

// Call right after the failing call: the error object it left on the thread is read first.
std::string com_error_text(HRESULT code);

// COM start-up on the calling thread in the multithreaded mode; a thread already in another
// mode counts as ready. Never undone.
Status com_startup();

// The call's own failure, or E_POINTER when it reports success without an interface.
Status check(HRESULT result);
template <class T>
Status check(HRESULT result, const ComPtr<T>& out) {
  if (FAILED(result)) return make_error(com_error_text(result));
  if (!out) return make_error(com_error_text(E_POINTER));
  return {};
}

// The failure with a step's prefix in front.
Status with_prefix(const char* prefix, Status status);

}  // namespace tavu::audio::windows
