// The Core Audio backend: capture endpoints and application sessions, each operation
// self-contained (its own COM start-up, enumerator and interfaces, all released on return).
#include <windows.h>  // first: the other Windows headers build on it

#include <initguid.h>  // defines PKEY_Device_FriendlyName in this translation unit

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <propvarutil.h>

#include "audio/audio_controller.h"
#include "audio/session_groups.h"
#include "audio/session_id.h"
#include "audio/utf16.h"
#include "audio/windows/com_errors.h"
#include "audio/windows/core_audio_endpoints.h"
#include "audio/windows/platform_declarations.h"

namespace tavu::audio::windows {

// COM start-up runs before the creation. The two-argument check turns a success that leaves no
// enumerator into an E_POINTER error.
Result<ComPtr<IMMDeviceEnumerator>> create_enumerator() {
  if (Status ready = com_startup(); !ready) return make_error(ready.error());
  ComPtr<IMMDeviceEnumerator> enumerator;
  Status created = check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                          __uuidof(IMMDeviceEnumerator), enumerator.put_void()),
                         enumerator);
  if (!created) return make_error(created.error());
  return enumerator;
}

// The UTF-8 id is widened to UTF-16, and GetDevice reads it up to the terminating NUL that c_str()
// provides.
Result<ComPtr<IMMDevice>> device_by_id(IMMDeviceEnumerator& enumerator, const std::string& id) {
  const std::u16string wide = utf8_to_utf16(id);
  ComPtr<IMMDevice> device;
  Status found = check(enumerator.GetDevice(reinterpret_cast<const wchar_t*>(wide.c_str()), device.put()), device);
  if (!found) return make_error(found.error());
  return device;
}

// T selects both the requested interface id and the result type. For example,
// activate<IAudioMeterInformation> asks the device for exactly that interface.
template <class T>
Result<ComPtr<T>> activate(IMMDevice& device) {
  ComPtr<T> out;
  Status status = check(device.Activate(__uuidof(T), CLSCTX_ALL, nullptr, out.put_void()), out);
  if (!status) return make_error(status.error());
  return out;
}

namespace {

// The failure of the first step of a chain, passed on.
#define TAVU_TRY(status)                         \
  if (Status tavu_step = (status); !tavu_step) { \
    return make_error(tavu_step.error());        \
  }

// The prefixes of list_capture_devices; the other operations read a device without them.
struct Prefixes {
  // An empty string means no prefix; prefixed tests only the first character.
  const char* open_store = "";
  const char* friendly_name = "";
  const char* activate_volume = "";
};
constexpr Prefixes listing_prefixes{"Failed to open property store: ", "Failed to get friendly name property: ",
                                    "Failed to activate volume interface: "};

// An empty prefix returns the status untouched. This lets read_device serve the listing, which has
// prefixes, and the other operations, which have none.
Status prefixed(const char* prefix, Status status) { return *prefix ? with_prefix(prefix, std::move(status)) : status; }

template <class T>
Status prefixed(const char* prefix, const Result<T>& result) {
  if (result) return {};
  return prefixed(prefix, Status(make_error(result.error())));
}

// The id buffer is owned before the HRESULT is checked, so it is freed on every path. A null id
// gives an empty string, because its length is taken as 0.
Result<std::string> device_id(IMMDevice& device) {
  LPWSTR id = nullptr;
  const HRESULT got = device.GetId(&id);
  const CoTaskMemory<wchar_t> owned(id);
  if (Status checked = check(got); !checked) return make_error(checked.error());
  return utf16_to_utf8({reinterpret_cast<const char16_t*>(owned.get()), owned ? wcslen(owned.get()) : 0});
}

// A failure to open the store or read the property stops with its prefixed error. Only a failed
// conversion to text gives an empty name.
Result<std::string> friendly_name(IMMDevice& device, const Prefixes& prefixes) {
  ComPtr<IPropertyStore> store;
  TAVU_TRY(prefixed(prefixes.open_store, check(device.OpenPropertyStore(STGM_READ, store.put()), store)));
  PropVariant value;
  TAVU_TRY(prefixed(prefixes.friendly_name, check(store->GetValue(PKEY_Device_FriendlyName, value.put()))));
  Bstr text;  // a value that cannot be converted gives an empty name
  if (FAILED(PropVariantToBSTR(value.get(), text.put()))) return std::string();
  return utf16_to_utf8_lossy(text.text());
}

// GetId, friendly name, IAudioEndpointVolume, GetMute, GetMasterVolumeLevelScalar.
Result<AudioDevice> read_device(IMMDevice& device, bool is_default, const Prefixes& prefixes) {
  // The steps run in a fixed order and the first failure ends the reading, so a device whose
  // volume interface cannot be activated gives no record at all.
  auto id = device_id(device);
  if (!id) return make_error(id.error());
  auto name = friendly_name(device, prefixes);
  if (!name) return make_error(name.error());
  auto volume = activate<IAudioEndpointVolume>(device);
  TAVU_TRY(prefixed(prefixes.activate_volume, volume));
  BOOL muted = FALSE;
  TAVU_TRY(check((*volume)->GetMute(&muted)));
  float level = 0.0f;
  TAVU_TRY(check((*volume)->GetMasterVolumeLevelScalar(&level)));
  return AudioDevice{std::move(*id), std::move(*name), is_default, level, muted != FALSE};
}

// The endpoint volume of the device named by the id.
Result<ComPtr<IAudioEndpointVolume>> endpoint_volume(const std::string& id) {
  // Every call creates its own enumerator and device, so nothing is kept between the get and set
  // operations.
  auto enumerator = create_enumerator();
  if (!enumerator) return make_error(enumerator.error());
  auto device = device_by_id(**enumerator, id);
  if (!device) return make_error(device.error());
  return activate<IAudioEndpointVolume>(**device);
}

// The session manager's enumerator and its count, on the default device of the flow.
struct SessionWalk {
  ComPtr<IAudioSessionEnumerator> sessions;
  int count = 0;
};

// The capture flag chooses between capture and render endpoints. Sessions are always taken from
// the default endpoint in the multimedia role.
Result<SessionWalk> sessions_of_default_device(IMMDeviceEnumerator& enumerator, bool capture) {
  ComPtr<IMMDevice> device;
  TAVU_TRY(check(enumerator.GetDefaultAudioEndpoint(capture ? eCapture : eRender, eMultimedia, device.put()), device));
  auto manager = activate<IAudioSessionManager2>(*device);
  if (!manager) return make_error(manager.error());
  SessionWalk walk;
  TAVU_TRY(check((*manager)->GetSessionEnumerator(walk.sessions.put()), walk.sessions));
  TAVU_TRY(check(walk.sessions->GetCount(&walk.count)));
  return walk;
}

struct SessionProcess {
  ComPtr<IAudioSessionControl> control;
  DWORD process_id = 0;
  AudioSessionState state = AudioSessionStateInactive;
};

// With read_state false, GetState is skipped and state stays Inactive. With read_state true, an
// expired session returns before GetProcessId, so its process_id stays 0.
Result<SessionProcess> session_process(IAudioSessionEnumerator& sessions, int index, bool read_state) {
  SessionProcess out;
  TAVU_TRY(check(sessions.GetSession(index, out.control.put()), out.control));
  auto control2 = query<IAudioSessionControl2>(*out.control);
  if (!control2) return make_error(control2.error());
  if (read_state) TAVU_TRY(check((*control2)->GetState(&out.state)));
  if (read_state && out.state == AudioSessionStateExpired) return out;
  TAVU_TRY(check((*control2)->GetProcessId(&out.process_id)));
  return out;
}

class CoreAudioBackend final : public AudioBackend {
 public:
  // Any device that cannot be read aborts the whole listing. Every record is marked as not the
  // default, whatever the system's default is.
  Result<std::vector<AudioDevice>> list_capture_devices() override {
    if (Status ready = com_startup(); !ready) return make_error(ready.error());
    ComPtr<IMMDeviceEnumerator> enumerator;
    // The enumerator is created here instead of through create_enumerator so that its failure
    // carries the listing's own prefix.
    TAVU_TRY(with_prefix("Failed to create device enumerator: ",
                         check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                __uuidof(IMMDeviceEnumerator), enumerator.put_void()),
                               enumerator)));
    ComPtr<IMMDeviceCollection> collection;
    TAVU_TRY(with_prefix(
        "Failed to enumerate endpoints: ",
        check(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put()), collection)));
    UINT count = 0;
    TAVU_TRY(with_prefix("Failed to get device count: ", check(collection->GetCount(&count))));
    std::vector<AudioDevice> devices;
    for (UINT i = 0; i < count; ++i) {
      ComPtr<IMMDevice> device;
      TAVU_TRY(check(collection->Item(i, device.put()), device));
      auto record = read_device(*device, false, listing_prefixes);
      if (!record) return make_error(record.error());
      devices.push_back(std::move(*record));
    }
    return devices;
  }

  Result<AudioDevice> get_default_capture_device() override {
    auto enumerator = create_enumerator();
    if (!enumerator) return make_error(enumerator.error());
    ComPtr<IMMDevice> device;
    // The default capture device is taken in the communications role, and it is read without
    // prefixes.
    TAVU_TRY(check((*enumerator)->GetDefaultAudioEndpoint(eCapture, eCommunications, device.put()), device));
    return read_device(*device, true, Prefixes{});
  }

  Result<bool> get_device_mute(const std::string& id) override {
    auto volume = endpoint_volume(id);
    if (!volume) return make_error(volume.error());
    BOOL muted = FALSE;
    TAVU_TRY(check((*volume)->GetMute(&muted)));
    return muted != FALSE;
  }

  Status set_device_mute(const std::string& id, bool muted) override {
    auto volume = endpoint_volume(id);
    if (!volume) return make_error(volume.error());
    return check((*volume)->SetMute(muted ? TRUE : FALSE, nullptr));
  }

  Status set_device_volume(const std::string& id, float level) override {
    auto volume = endpoint_volume(id);
    if (!volume) return make_error(volume.error());
    return check((*volume)->SetMasterVolumeLevelScalar(level, nullptr));
  }

  // The peak is the device meter's current value at the moment of the call; no averaging happens
  // here.
  Result<float> get_device_peak(const std::string& id) override {
    auto enumerator = create_enumerator();
    if (!enumerator) return make_error(enumerator.error());
    auto device = device_by_id(**enumerator, id);
    if (!device) return make_error(device.error());
    auto meter = activate<IAudioMeterInformation>(**device);
    if (!meter) return make_error(meter.error());
    float peak = 0.0f;
    TAVU_TRY(check((*meter)->GetPeakValue(&peak)));
    return peak;
  }

  // The icon lookup runs only for readings that carry an executable path; others get no icon.
  Result<std::vector<AudioSession>> list_audio_sessions(bool capture) override {
    auto enumerator = create_enumerator();
    if (!enumerator) return make_error(enumerator.error());
    auto walk = sessions_of_default_device(**enumerator, capture);
    if (!walk) return make_error(walk.error());
    SessionGroups groups(capture, [](const SessionReading& reading) {
      return reading.path ? app_icon_data_url(*reading.path) : std::nullopt;
    });
    for (int i = 0; i < walk->count; ++i) {
      auto session = session_process(*walk->sessions, i, true);
      if (!session) return make_error(session.error());
      // Expired sessions and sessions with process id 0 are left out of the listing.
      if (session->state == AudioSessionStateExpired || session->process_id == 0) continue;
      auto [name, path] = process_name_and_path(session->process_id);

      // Both the meter and the volume are queried from the same session control, so each reading
      // describes one session.
      auto meter = query<IAudioMeterInformation>(*session->control);
      if (!meter) return make_error(meter.error());
      float peak = 0.0f;
      TAVU_TRY(check((*meter)->GetPeakValue(&peak)));
      auto volume = query<ISimpleAudioVolume>(*session->control);
      if (!volume) return make_error(volume.error());
      float level = 0.0f;
      TAVU_TRY(check((*volume)->GetMasterVolume(&level)));
      BOOL muted = FALSE;
      TAVU_TRY(check((*volume)->GetMute(&muted)));

      // Every remaining session is handed to groups, and take() returns whatever groups builds
      // from these readings.
      groups.add({std::move(name), std::move(path), level, muted != FALSE, peak});
    }
    return groups.take();
  }

  Status set_app_session_volume(const std::string& session_id, float level) override {
    return change_sessions(
        session_id, [level](ISimpleAudioVolume& volume) { return check(volume.SetMasterVolume(level, nullptr)); });
  }

  // Runs the COM start-up as well: on a thread already in apartment mode it counts as ready.
  Status set_app_session_mute(const std::string& session_id, bool muted) override {
    return change_sessions(session_id, [muted](ISimpleAudioVolume& volume) {
      return check(volume.SetMute(muted ? TRUE : FALSE, nullptr));
    });
  }

 private:
  // Every session (expired ones too) whose executable name matches gets the change.
  template <class Change>
  Status change_sessions(const std::string& session_id, const Change& change) {
    // An id that does not parse leaves every session untouched and still reports success.
    if (Status ready = com_startup(); !ready) return ready;
    auto target = parse_session_id(session_id);
    if (!target) return {};
    auto enumerator = create_enumerator();
    if (!enumerator) return make_error(enumerator.error());
    auto walk = sessions_of_default_device(**enumerator, target->capture);
    if (!walk) return make_error(walk.error());
    // read_state is false, so expired sessions are walked as well. Only sessions with process id 0
    // are skipped.
    for (int i = 0; i < walk->count; ++i) {
      auto session = session_process(*walk->sessions, i, false);
      if (!session) return make_error(session.error());
      if (session->process_id == 0) continue;
      // Matching is by process name alone, so every process with that executable name gets the
      // change.
      if (process_name_and_path(session->process_id).name != target->name) continue;
      auto volume = query<ISimpleAudioVolume>(*session->control);
      if (!volume) return make_error(volume.error());
      // The first failing change stops the walk. Sessions earlier in the walk keep the change
      // already made.
      TAVU_TRY(change(**volume));
    }
    return {};
  }
};

}  // namespace
}  // namespace tavu::audio::windows

namespace tavu::audio {

// Each call returns a new backend. The backend holds no state, since every operation opens and
// releases its own interfaces.
std::shared_ptr<AudioBackend> make_platform_audio_backend() { return std::make_shared<windows::CoreAudioBackend>(); }

}  // namespace tavu::audio
