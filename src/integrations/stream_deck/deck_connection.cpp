// One Stream Deck client: the WebSocket handshake, the initial status, then reading its
// actions and writing its queued status frames until either side ends.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <string>
#include <variant>

#include "integrations/stream_deck/client_frames.h"
#include "integrations/stream_deck/deck_server_tasks.h"
#include "support/fatal.h"

namespace tavu::stream_deck {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
using WebSocket = websocket::stream<beast::tcp_stream>;
// Signalled once per action a client sent, when the action has been handled or dropped.
using ActionSignal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

constexpr const char* kWebOriginRefused = "request from a web page refused (Origin not allowed)";
constexpr const char* kDroppedForNewer = "dropped unfinished to make room for a newer connection";

bool has_web_page_origin(const http::request<http::string_body>& request) {
  auto [first, last] = request.equal_range(http::field::origin);
  return std::any_of(first, last, [](const auto& field) {
    return is_web_page_origin(std::string_view(field.value().data(), field.value().size()));
  });
}

http::response<http::string_body> forbidden_response(unsigned version) {
  http::response<http::string_body> response(http::status::forbidden, version);
  response.set(http::field::content_type, "text/plain");
  response.body() = "Forbidden\n";
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

// The server handshake, within kHandshakeLimit; the error text when it fails or is refused.
asio::awaitable<std::optional<std::string>> accept_websocket(WebSocket& ws) {
  auto deadline = std::chrono::steady_clock::now() + kHandshakeLimit;
  auto& tcp_stream = beast::get_lowest_layer(ws);
  tcp_stream.expires_at(deadline);
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.body_limit(kMaxClientMessage);
  auto [read_error, read_bytes] = co_await http::async_read(ws.next_layer(), buffer, parser, kAwait);
  if (read_error) co_return read_error.message();
  auto request = parser.release();
  if (has_web_page_origin(request)) {
    auto response = forbidden_response(request.version());
    co_await http::async_write(ws.next_layer(), response, kAwait);
    co_return std::string(kWebOriginRefused);
  }
  // The WebSocket layer keeps time itself from here: the rest of the handshake by the same
  // deadline, while an open connection may stay silent for hours.
  tcp_stream.expires_never();
  ws.set_option(websocket::stream_base::timeout{deadline - std::chrono::steady_clock::now(),
                                                websocket::stream_base::none(), false});
  ws.read_message_max(kMaxClientMessage);
  auto [accept_error] = co_await ws.async_accept(request, kAwait);
  if (accept_error) co_return accept_error.message();
  // A closing handshake gets the same time; silence stays unlimited.
  ws.set_option(websocket::stream_base::timeout{kHandshakeLimit, websocket::stream_base::none(), false});
  co_return std::nullopt;
}

// The actions a client has sent that wait for their turn. Its connection hands them on one at a
// time, each once the one before has been handled, so a flooding client cannot crowd out the
// others; past kMaxUnhandledActions it is closed instead.
class ActionBacklog {
 public:
  explicit ActionBacklog(const asio::any_io_executor& executor) : added_(executor, 1) {}

  // False when the client is kMaxUnhandledActions behind already.
  bool add(DeckCommand command) {
    if (waiting_.size() + (in_hand_ ? 1 : 0) >= kMaxUnhandledActions) return false;
    waiting_.push_back(command);
    added_.try_send(boost::system::error_code());
    return true;
  }
  void drop() { waiting_.clear(); }

  // The next action once there is one, in hand until handled(); none when the wait is cancelled.
  asio::awaitable<std::optional<DeckCommand>> next() {
    while (waiting_.empty()) {
      auto [cancelled] = co_await added_.async_receive(kAwait);
      if (cancelled) co_return std::nullopt;
    }
    in_hand_ = true;
    DeckCommand command = waiting_.front();
    waiting_.pop_front();
    co_return command;
  }
  void handled() { in_hand_ = false; }

  // Once the connection has ended: what still waits goes on at once, in order.
  void hand_on_rest(const Sender<DeckRequest>& commands) {
    for (DeckCommand command : waiting_) commands.send(DeckRequest{command, ActionDone()});
    waiting_.clear();
  }

 private:
  std::deque<DeckCommand> waiting_;
  bool in_hand_ = false;
  // Both sides of the connection run on its strand: a signal that waiting_ grew.
  asio::experimental::channel<void(boost::system::error_code)> added_;
};

constexpr const char* kPolicyCloseReason = "too many actions waiting";

// Reads frames as they come and adds their actions to the backlog. A client that falls too far
// behind is closed with the policy-violation code, and what it sent that waits is dropped.
asio::awaitable<void> read_side(WebSocket& ws, ActionBacklog& backlog) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [error, size] = co_await ws.async_read(buffer, kAwait);
    if (error) co_return;  // end of stream, a close, or a broken connection
    std::string text = beast::buffers_to_string(buffer.data());
    if (!ws.got_text()) text = binary_frame_text(std::move(text));
    auto command = client_frame_command(text);
    if (!command || backlog.add(*command)) continue;
    backlog.drop();
    write_stderr_line("Stream Deck client closed: more than " + std::to_string(kMaxUnhandledActions) +
                      " of its actions were waiting");
    co_await ws.async_close(websocket::close_reason(websocket::close_code::policy_error, kPolicyCloseReason), kAwait);
    co_return;
  }
}

// Hands the backlog's actions on one at a time; ends only when the connection does.
asio::awaitable<void> hand_on_side(ActionBacklog& backlog, const Sender<DeckRequest>& commands) {
  auto handled = std::make_shared<ActionSignal>(co_await asio::this_coro::executor, 1);
  for (;;) {
    auto command = co_await backlog.next();
    if (!command) co_return;
    // A closed queue drops the request at once, which signals as well.
    commands.send(DeckRequest{*command, ActionDone([handled] { handled->try_send(boost::system::error_code()); })});
    auto [cancelled] = co_await handled->async_receive(kAwait);
    if (cancelled) co_return;
    backlog.handled();
  }
}

asio::awaitable<void> write_side(WebSocket& ws, ClientQueue& queue) {
  for (;;) {
    auto text = co_await queue.next();
    if (!text) co_return;
    ws.text(true);
    auto [error, size] = co_await ws.async_write(asio::buffer(*text), kAwait);
    if (error) co_return;
  }
}

// Runs both sides until the first ends, or until the client has fallen too far behind with its
// status frames; what still runs is cancelled where it stands.
asio::awaitable<void> deck_connection_loop(WebSocket& ws, ClientQueue& queue, const Sender<DeckRequest>& commands) {
  ActionBacklog backlog(co_await asio::this_coro::executor);
  co_await (read_side(ws, backlog) || hand_on_side(backlog, commands) || write_side(ws, queue) || queue.overflowed());
  backlog.hand_on_rest(commands);  // a client that has left still gets what it sent
}

// Closes the client's queue however the task ends, so the next broadcast drops its entry.
struct QueueCloser {
  std::shared_ptr<ClientQueue> queue;
  ~QueueCloser() { queue->close(); }
};

}  // namespace

asio::awaitable<void> deck_connection_task(tcp::socket socket, MuteStateReader read_muted, SharedClients clients,
                                           Sender<DeckRequest> commands, ConnectionSlot slot) {
  WebSocket ws(beast::tcp_stream(std::move(socket)));
  auto handshake = co_await (accept_websocket(ws) || slot.dropped());
  std::optional<std::string> failure = kDroppedForNewer;
  if (handshake.index() == 0) failure = std::get<0>(std::move(handshake));
  if (!failure && !slot.handshake_over()) failure = kDroppedForNewer;
  if (failure) {
    write_stderr_line("Error during the websocket handshake: " + *failure);
    co_return;
  }
  write_stdout_line("New WebSocket connection");

  auto queue = std::make_shared<ClientQueue>(co_await asio::this_coro::executor);
  QueueCloser closer{queue};
  clients->lock_or_fatal()->push_back(queue);

  std::string status = status_frame_text(read_muted());
  ws.text(true);
  co_await ws.async_write(asio::buffer(status), kAwait);  // a failure shows in the loop

  co_await deck_connection_loop(ws, *queue, commands);
  beast::get_lowest_layer(ws).close();
  slot.release();  // a client that sees the line may connect again at once
  write_stdout_line("WebSocket connection closed");
}

}  // namespace tavu::stream_deck
