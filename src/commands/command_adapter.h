#pragma once
// The one adapter pattern every command follows: read the row's parameters in order (the
// application handle, AppState, then the page arguments), stop at the first failure, run the
// body and answer with its result as JSON or its error text. A row is written with `command`.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/arguments.h"
#include "commands/result_json.h"
#include "framework/app_handle.h"
#include "lib/app_state.h"

namespace tavu::commands {

// Parameters of a command row.
struct AppParam {
  using value_type = framework::AppHandle*;
};
struct StateParam {
  using value_type = std::shared_ptr<AppState>;
};
// The label of the window whose page called.
struct WindowParam {
  using value_type = std::string;
};
template <class T>
struct Arg {
  using value_type = T;
  std::string_view key;
};

inline constexpr AppParam app_param{};
inline constexpr StateParam state_param{};
inline constexpr WindowParam window_param{};
template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return Arg<T>{key};
}

namespace detail {

struct CallContext {
  std::string_view command;
  framework::AppHandle& app;
  const std::string& window_label;
  CallArguments arguments;
};

inline Result<framework::AppHandle*> read_param(CallContext& context, AppParam) { return &context.app; }

inline Result<std::shared_ptr<AppState>> read_param(CallContext& context, StateParam) {
  auto state = context.app.try_state<AppState>();
  if (!state) {
    return make_error("state not managed: the parameter `state` of command `" + std::string(context.command) +
                      "` needs AppState, which is not registered yet");
  }
  return state;
}

inline Result<std::string> read_param(CallContext& context, WindowParam) { return context.window_label; }

template <class T>
Result<T> read_param(CallContext& context, Arg<T> param) {
  return context.arguments.read<T>(param.key);
}

template <class Param>
bool read_into(CallContext& context, const Param& param, std::optional<typename Param::value_type>& slot,
               std::string& error) {
  auto value = read_param(context, param);
  if (!value) {
    error = value.error();
    return false;
  }
  slot.emplace(std::move(*value));
  return true;
}

// How a read value is handed to the body.
inline framework::AppHandle& pass(framework::AppHandle* app) { return *app; }
inline AppState& pass(std::shared_ptr<AppState>& state) { return *state; }
inline std::string& pass(BorrowedText& text) { return text.value; }
template <class T>
T& pass(T& value) {
  return value;
}

// The type the body receives for a parameter.
template <class Param>
using passed_t = decltype(pass(std::declval<typename Param::value_type&>()));

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class R>
void answer(framework::Invoke& call, R&& result) {
  using Value = std::decay_t<R>;
  if constexpr (std::is_same_v<Value, Status>) {
    if (result)
      call.resolve(result_json());
    else
      call.reject(error_json(result.error()));
  } else if constexpr (is_result<Value>::value) {
    if (result)
      call.resolve(result_json(*result));
    else
      call.reject(error_json(result.error()));
  } else {
    call.resolve(result_json(result));
  }
}

}  // namespace detail

// A command row: the name a page calls, the body and the body's parameters in order. A call reads
// the parameters in order, stops at the first failure, runs the body and answers.
template <class Body, class... Params>
struct Command {
  std::string_view name;
  Body body;
  std::tuple<Params...> params;

  void run(framework::AppHandle& app, framework::Invoke& call) const {
    detail::CallContext context{name, app, call.window_label, CallArguments(call.body, name)};
    std::tuple<std::optional<typename Params::value_type>...> values;
    std::string error;
    const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (detail::read_into(context, std::get<I>(params), std::get<I>(values), error) && ...);
    }
    (std::index_sequence_for<Params...>{});
    if (!read) {
      call.reject(error_json(error));
      return;
    }
    std::apply(
        [&](auto&... slot) {
          using R = decltype(body(detail::pass(*slot)...));
          if constexpr (std::is_void_v<R>) {
            body(detail::pass(*slot)...);
            call.resolve(result_json());
          } else {
            detail::answer(call, body(detail::pass(*slot)...));
          }
        },
        values);
  }
};

template <class Body, class... Params>
constexpr Command<Body, Params...> command(std::string_view name, Body body, Params... params) {
  static_assert(std::is_invocable_v<Body, detail::passed_t<Params>...>,
                "the command's body cannot be called with the row's parameters");
  return {name, body, {params...}};
}

}  // namespace tavu::commands
