#pragma once
// Windows declarations that mingw-w64's headers lack, written from the documented interfaces,
// each behind the guard the SDK uses.

#include <windows.h>  // first: the other Windows headers build on it

#include <endpointvolume.h>
#include <oleauto.h>
#include <propidl.h>

// clang-format off: MIDL_INTERFACE hides the struct keyword, so the pointers would be misread
#ifndef __IAudioMeterInformation_INTERFACE_DEFINED__
#define __IAudioMeterInformation_INTERFACE_DEFINED__
MIDL_INTERFACE("C02216F6-8C67-4B5B-9D00-D008E73E0064")
IAudioMeterInformation : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT * channel_count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 channel_count, float* peak_values) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD * hardware_support_mask) = 0;
};
__CRT_UUID_DECL(IAudioMeterInformation, 0xc02216f6, 0x8c67, 0x4b5b, 0x9d, 0x00, 0xd0, 0x08, 0xe7, 0x3e, 0x00, 0x64)
#endif

#ifndef __IRestrictedErrorInfo_INTERFACE_DEFINED__
#define __IRestrictedErrorInfo_INTERFACE_DEFINED__
MIDL_INTERFACE("82BA7092-4C88-427D-A7BC-16DD93FEB67E")
IRestrictedErrorInfo : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR * description, HRESULT * error, BSTR * restricted_description,
                                                    BSTR * capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR * reference) = 0;
};
__CRT_UUID_DECL(IRestrictedErrorInfo, 0x82ba7092, 0x4c88, 0x427d, 0xa7, 0xbc, 0x16, 0xdd, 0x93, 0xfe, 0xb6, 0x7e)
#endif
// clang-format on

#ifndef PSSTDAPI
#define PSSTDAPI EXTERN_C DECLSPEC_IMPORT HRESULT STDAPICALLTYPE
#endif
#if !defined(_PROPVARIANTUTIL_TO_BSTR_DECLARED)
#define _PROPVARIANTUTIL_TO_BSTR_DECLARED
PSSTDAPI PropVariantToBSTR(const PROPVARIANT& propvar, BSTR* out);
#endif
