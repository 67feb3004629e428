#pragma once
// The command handler: matches a page's call against the program's commands, reads the
// arguments, runs the body on the calling thread and answers the call.

#include "framework/app_handle.h"

namespace tavu::commands {

// False, with the call unanswered, when the name is none of the commands (the framework then
// answers "Command NAME not found"); true once the call has been answered.
bool invoke_handler(framework::AppHandle& app, framework::Invoke& call);

}  // namespace tavu::commands
