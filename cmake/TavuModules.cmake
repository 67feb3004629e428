# The source folders, each with a CMakeLists.txt of its own; a folder is added once it has one.
# With TAVU_PORTABLE_ONLY (the Windows cross build) each folder defines only its portable targets.
set(TAVU_MODULES
  src/support
  src/framework
  src/framework/services
  src/framework/tray
  src/framework/shortcuts
  src/framework/gtk
  src/audio
  src/audio/pulse
  src/audio/windows
  src/audio/voice_gate
  src/audio/sound
  src/integrations/stream_deck
  src/integrations/discord
  src/commands
  src/lib/settings
  src/lib
  src/lib/startup
  src/app
  ui
  config
  src
  packaging
)

function(tavu_add_modules)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()
