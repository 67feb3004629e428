/*
 * Turns a failed HRESULT into the shared error text, and wraps COM start-up and HRESULT checks as
 * Status values. com_error_text first asks error_object_message for the error object the failed
 * call left on the thread. Only when there is none does it fall back to system_message, which
 * looks the code up in the system's table, or in ntdll's table for codes carrying the NT status
 * bit. check and with_prefix build on com_error_text, so callers can chain steps through Status
 * values.
 */
#include "audio/windows/com_errors.h"

#include <objbase.h>
#include <oleauto.h>

#include "audio/audio_errors.h"
#include "audio/utf16.h"
#include "audio/windows/platform_declarations.h"

namespace tavu::audio::windows {
namespace {

// The bit that marks an HRESULT made from an NT status; it is cleared before the lookup so ntdll's
// table is searched by the bare status.
constexpr HRESULT nt_status_bit = 0x10000000;

// The description of the error object the failed call left on the thread, if there is one.
std::optional<std::string> error_object_message() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return std::nullopt;
  ComPtr<IRestrictedErrorInfo> restricted;
  // A restricted error object's restricted description is preferred, and its general description
  // is used when that text is empty.
  if (SUCCEEDED(info->QueryInterface(__uuidof(IRestrictedErrorInfo), restricted.put_void())) && restricted) {
    Bstr description, restricted_description, capability_sid;
    HRESULT code = S_OK;
    if (SUCCEEDED(restricted->GetErrorDetails(description.put(), &code, restricted_description.put(),
                                              capability_sid.put()))) {
      std::string text = utf16_to_utf8_lossy(restricted_description.text());
      return text.empty() ? utf16_to_utf8_lossy(description.text()) : text;
    }
  }
  Bstr description;
  // A plain error object without a readable description yields nothing, so the caller falls back
  // to the system text.
  if (FAILED(info->GetDescription(description.put()))) return std::nullopt;
  return utf16_to_utf8_lossy(description.text());
}

// The system's message text; NT status codes come from ntdll's message table.
std::string system_message(HRESULT code) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD message_id = static_cast<DWORD>(code);
  HMODULE source = nullptr;
  // When ntdll cannot be found, the system table is still searched, but with the bit already
  // cleared.
  if (code & nt_status_bit) {
    source = GetModuleHandleW(L"ntdll.dll");
    if (source) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    message_id &= ~static_cast<DWORD>(nt_status_bit);
  }
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(flags, source, message_id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The buffer is taken over before the length is checked, so it is freed on the failure path too.
  const LocalMemory<wchar_t> owned(buffer);
  if (length == 0 || !owned) return {};
  return utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(owned.get()), length});
}

}  // namespace

std::string com_error_text(HRESULT code) {
  auto message = error_object_message();
  return audio_error_text(message ? *message : system_message(code), static_cast<uint32_t>(code));
}

Status com_startup() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means the thread already runs COM in another mode; that counts as ready,
  // not as a failure.
  if (SUCCEEDED(result) || result == RPC_E_CHANGED_MODE) return {};
  return make_error(com_startup_error_text(static_cast<uint32_t>(result)));
}

Status check(HRESULT result) {
  if (FAILED(result)) return make_error(com_error_text(result));
  return {};
}

Status with_prefix(const char* prefix, Status status) {
  // A success passes through unchanged; only a failure gets the prefix in front of its text.
  if (status) return status;
  return make_error(prefix + status.error());
}

}  // namespace tavu::audio::windows
