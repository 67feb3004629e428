// Link stand-in for tavu_stream_deck until it is in the build.
#include "integrations/stream_deck/deck_server.h"

namespace tavu::stream_deck {

class DeckServer {};

std::shared_ptr<DeckServer> create_deck_server(std::shared_ptr<framework::AppHandle>, Sender<DeckCommand>) {
  return std::make_shared<DeckServer>();
}
void broadcast_status(const std::shared_ptr<DeckServer>&, bool) {}

}  // namespace tavu::stream_deck
