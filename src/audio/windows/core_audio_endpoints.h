#pragma once
// Core Audio steps shared by the endpoint and session operations.

#include <mmdeviceapi.h>

#include <string>

#include "support/result.h"
#include "support/windows_handles.h"

namespace tavu::audio::windows {

// COM start-up, then a device enumerator of the operation's own.
Result<ComPtr<IMMDeviceEnumerator>> create_enumerator();

// The endpoint named by the id (an empty id is passed as an empty string).
Result<ComPtr<IMMDevice>> device_by_id(IMMDeviceEnumerator& enumerator, const std::string& id);

// Activates an interface of the device (CLSCTX_ALL, no parameters).
template <class T>
Result<ComPtr<T>> activate(IMMDevice& device);

// Queries another interface of a COM object.
template <class T, class From>
Result<ComPtr<T>> query(From& object) {
  ComPtr<T> out;
  Status status = check(object.QueryInterface(__uuidof(T), out.put_void()), out);
  if (!status) return make_error(status.error());
  return out;
}

}  // namespace tavu::audio::windows
