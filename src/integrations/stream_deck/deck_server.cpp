/*
 * Runs the Stream Deck listener: it binds a literal IPv4 address, accepts connections for good,
 * and hands each admitted socket to its own connection task on a fresh strand. ConnectionSlots
 * counts taken slots and lists unfinished handshakes under one mutex. Each ConnectionSlot ties a
 * task to its entry and gives the slot back on release or destruction, whichever comes first.
 * Status frames reach clients through ClientQueue: broadcast_status pushes them from any thread,
 * the connection's writer drains them, and a full queue closes itself and signals overflow.
 */
#include "integrations/stream_deck/deck_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "framework/runtime.h"
#include "integrations/stream_deck/client_frames.h"
#include "integrations/stream_deck/deck_server_tasks.h"
#include "support/fatal.h"
#include "support/result.h"

namespace tavu::stream_deck {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

Status bind_listener(tcp::acceptor& acceptor, const std::string& address) {
  auto colon = address.rfind(':');
  uint16_t port = 0;
  error_code ec;
  auto host = asio::ip::make_address_v4(address.substr(0, colon == std::string::npos ? 0 : colon), ec);
  const char* port_end = address.data() + address.size();
  if (colon == std::string::npos || std::from_chars(address.data() + colon + 1, port_end, port).ptr != port_end) {
    return make_error("invalid listen address " + address);
  }
  if (ec) return make_error(ec.message());
  tcp::endpoint endpoint(host, port);
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted program bind while connections of the last run linger in TIME_WAIT.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return make_error(ec.message());
  return {};
}

// Descriptors are handed out lowest first, so every one below `descriptor` is in use.
bool leaves_too_few_descriptors([[maybe_unused]] tcp::socket::native_handle_type descriptor) {
#ifdef _WIN32
  return false;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  // With a limit of 1024, descriptor 960 gives 960 + 64 >= 1024 and is refused, while 959 is
  // admitted; an unlimited or unreadable limit never refuses.
  return static_cast<rlim_t>(descriptor) + kReservedDescriptors >= limit.rlim_cur;
#endif
}

// One task per connection, on a strand of its own: its reading and writing sides never run
// in parallel.
void spawn_connection(tcp::socket socket, const MuteStateReader& read_muted, const SharedClients& clients,
                      const Sender<DeckRequest>& commands, ConnectionSlot slot) {
  auto executor = socket.get_executor();
  // The socket's executor is the strand it was accepted on, so the task runs there.
  asio::co_spawn(executor, deck_connection_task(std::move(socket), read_muted, clients, commands, std::move(slot)),
                 [](std::exception_ptr error) {
                   // A task that ends normally passes a null exception_ptr; only an escaped
                   // exception is rethrown, inside run_guarded.
                   if (error) run_guarded([&] { std::rethrow_exception(error); });
                 });
}

}  // namespace

// The drop signal completes the handshake's wait in its connection's task, on any thread.
struct ConnectionSlots::Handshake {
  explicit Handshake(const asio::any_io_executor& executor) : dropped(executor, 1) {}
  // Capacity 1 lets the eviction's try_send land even before the connection waits on it.
  asio::experimental::concurrent_channel<void(error_code)> dropped;
  bool holds_slot = true;  // under the slots' lock
};

std::optional<ConnectionSlot> ConnectionSlots::admit(const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  // With limit 256, 256 taken and three handshakes listed, the oldest loses its slot (255) and the
  // newcomer takes it (256). With none listed, every slot holds an open connection and the
  // newcomer is refused.
  if (taken_ == limit_) {
    if (handshaking_.empty()) return std::nullopt;
    take_slot_of_oldest_handshake();
  }
  ++taken_;
  auto handshake = std::make_shared<Handshake>(executor);
  handshaking_.push_back(handshake);
  return ConnectionSlot(shared_from_this(), std::move(handshake));
}

bool ConnectionSlots::drop_oldest_handshake() {
  std::lock_guard lock(mutex_);
  if (handshaking_.empty()) return false;
  take_slot_of_oldest_handshake();
  return true;
}

void ConnectionSlots::take_slot_of_oldest_handshake() {
  auto oldest = std::move(handshaking_.front());
  handshaking_.pop_front();
  // Cleared first so the dropped connection's later release() does not decrement taken_ a second
  // time.
  oldest->holds_slot = false;
  --taken_;
  oldest->dropped.try_send(error_code());
}

bool ConnectionSlots::handshake_over(const std::shared_ptr<Handshake>& handshake) {
  std::lock_guard lock(mutex_);
  // Unlisting makes the connection immune to eviction; holds_slot is false when it was evicted
  // before it got here, even if its handshake had succeeded.
  handshaking_.remove(handshake);
  return handshake->holds_slot;
}

void ConnectionSlots::release(const std::shared_ptr<Handshake>& handshake) {
  std::lock_guard lock(mutex_);
  // Both steps tolerate a handshake already unlisted or already without a slot, so release after
  // eviction changes nothing.
  handshaking_.remove(handshake);
  if (handshake->holds_slot) --taken_;
  handshake->holds_slot = false;
}

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionSlots> slots,
                               std::shared_ptr<ConnectionSlots::Handshake> handshake)
    : slots_(std::move(slots)), handshake_(std::move(handshake)) {}

ConnectionSlot::~ConnectionSlot() { release(); }

void ConnectionSlot::release() {
  // exchange makes release idempotent, so the destructor after an explicit release, or of a
  // moved-from slot, does nothing.
  if (slots_) std::exchange(slots_, nullptr)->release(handshake_);
}

asio::awaitable<void> ConnectionSlot::dropped() { co_await handshake_->dropped.async_receive(kAwait); }

// Dereferences slots_, so it must come before release().
bool ConnectionSlot::handshake_over() { return slots_->handshake_over(handshake_); }

ClientQueue::ClientQueue(const asio::any_io_executor& executor)
    : channel_(executor, kClientQueueLimit), overflow_(executor, 1) {}

bool ClientQueue::push(std::string text) {
  // try_send fails on a full or a closed channel, and is_open tells them apart. Only the first
  // overflow closes the queue and signals, and a queue closed by its connection fails without a
  // signal.
  if (channel_.try_send(error_code(), std::move(text))) return true;
  if (channel_.is_open()) {  // full: the client has stopped reading
    channel_.close();
    overflow_.try_send(error_code());
  }
  return false;
}

void ClientQueue::close() { channel_.close(); }

asio::awaitable<std::optional<std::string>> ClientQueue::next() {
  auto [ec, text] = co_await channel_.async_receive(kAwait);
  // An error code arrives once the channel is closed or the wait is cancelled.
  if (ec) co_return std::nullopt;
  co_return std::move(text);
}

asio::awaitable<void> ClientQueue::overflowed() { co_await overflow_.async_receive(kAwait); }

std::shared_ptr<DeckServer> create_deck_server(MuteStateReader read_muted, Sender<DeckRequest> commands) {
  return std::make_shared<DeckServer>(DeckServer{std::move(read_muted), std::move(commands),
                                                 std::make_shared<Guarded<bool>>(false),
                                                 std::make_shared<Guarded<ClientList>>()});
}

void start_deck_server(const std::shared_ptr<DeckServer>& server, framework::Runtime& runtime) {
  {
    auto running = server->running->lock_or_fatal();
    // Checked and set under one lock, so of concurrent first calls only one spawns.
    if (*running) return;
    *running = true;
  }
  auto read_muted = server->read_muted;
  auto clients = server->clients;
  auto commands = server->command_tx;
  // Copies of the shared members go into the task, not the server itself.
  runtime.spawn([read_muted, clients, commands] { return deck_server_task(read_muted, clients, commands); });
}

void broadcast_to_clients(ClientList& clients, const std::string& text) {
  // A failed push means the client ended or has just overflowed; either way it leaves the list.
  std::erase_if(clients, [&](const std::shared_ptr<ClientQueue>& client) { return !client->push(text); });
}

void broadcast_status(const std::shared_ptr<DeckServer>& server, bool muted) {
  if (!server) return;
  // Built before locking, so the client list is held only for the pushes.
  std::string text = status_frame_text(muted);
  auto clients = server->clients->lock_or_fatal();
  broadcast_to_clients(*clients, text);
}

asio::awaitable<void> deck_server_task(MuteStateReader read_muted, SharedClients clients, Sender<DeckRequest> commands,
                                       std::string address) {
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  if (auto bound = bind_listener(acceptor, address); !bound) {
    write_stderr_line("Failed to bind WebSocket server: " + bound.error());
    co_return;
  }
  write_stdout_line("Stream Deck WebSocket server listening on: " + address);
  auto slots = std::make_shared<ConnectionSlots>();
  bool failing = false;   // one line for a run of failed accepts
  bool refusing = false;  // and for a run of refused connections
  for (;;) {
    // Each socket gets its own strand, the one its connection task will run on.
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(executor), kAwait);
    if (ec) {
      if (!failing) write_stderr_line("Error accepting connection: " + ec.message());
      failing = true;
      slots->drop_oldest_handshake();  // its descriptor serves the next connection
      co_await framework::sleep_for(kAcceptPause);
      continue;
    }
    failing = false;
    // Checked before admit, so a refused socket never takes a slot or evicts a handshake.
    const bool out_of_descriptors = leaves_too_few_descriptors(socket.native_handle());
    auto slot = out_of_descriptors ? std::nullopt : slots->admit(socket.get_executor());
    if (!slot) {
      if (!refusing) {
        write_stderr_line(out_of_descriptors
                              ? std::string("Stream Deck connection refused: too few file descriptors left")
                              : "Stream Deck connection refused: " + std::to_string(kMaxConnections) +
                                    " connections are open");
      }
      refusing = true;
      continue;  // the socket closes as it goes
    }
    refusing = false;
    spawn_connection(std::move(socket), read_muted, clients, commands, std::move(*slot));
  }
}

}  // namespace tavu::stream_deck
