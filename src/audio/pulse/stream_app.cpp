#include "audio/pulse/stream_app.h"

#include "audio/audio_controller.h"

namespace tavu::audio::pulse {
namespace {

// PipeWire marks Flatpak clients with their portal app id. Without one, a client that declares
// itself but names no process of this host is taken to run in a process namespace of its own.
bool is_sandboxed(const StreamRecord& stream, const ProcessNameAndPath& process) {
  return !stream.portal_app_id.empty() || (!process.path && !stream.app_name.empty());
}

}  // namespace

StreamApp stream_app(const StreamRecord& stream) {
  ProcessNameAndPath process = process_name_and_path(stream.process_id);
  if (!is_sandboxed(stream, process)) return {std::move(process.name), std::move(process.path), {}};
  std::vector<std::string> icon_names;
  for (const std::string* name : {&stream.icon_name, &stream.portal_app_id, &stream.app_id})
    if (!name->empty()) icon_names.push_back(*name);
  std::string name = !stream.app_name.empty()        ? stream.app_name
                     : !stream.portal_app_id.empty() ? stream.portal_app_id
                                                     : process.name;
  return {std::move(name), std::nullopt, std::move(icon_names)};
}

}  // namespace tavu::audio::pulse
