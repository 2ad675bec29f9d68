/*
 * Gives the player factory one creator function for AVPlayer and one for WebPlayer. Each asks its
 * manager for the backend when a controller is wanted, not at registration, so the backend's state
 * at that moment decides. Without an initialised backend the creator returns null instead of a
 * controller.
 */
#include "content/playercreators.h"

#include "content/browserbackend.h"
#include "content/browserbackendmanager.h"
#include "content/flashplayercontroller.h"
#include "content/multimediabackend.h"
#include "content/multimediabackendmanager.h"
#include "player/core/avplayercontroller.h"
#include "player/core/playerfactory.h"

void registerPlayerCreators()
{
    PlayerFactory::setCreator(PlayerController::AVPlayer,
                              [](int x, int y, int width, int height) -> PlayerController * {
                                  MultimediaBackend *backend = MultimediaBackendManager::instance()->getBackend();
                                  if (!backend || !backend->isInitialized())
                                      return nullptr;
                                  return new AVPlayerController(x, y, width, height);
                              });
    // Same pattern, but it depends on the browser backend, and FlashPlayerController is the class
    // that serves the WebPlayer type.
    PlayerFactory::setCreator(PlayerController::WebPlayer,
                              [](int x, int y, int width, int height) -> PlayerController * {
                                  BrowserBackend *backend = BrowserBackendManager::instance()->getBackend();
                                  if (!backend || !backend->isInitialized())
                                      return nullptr;
                                  return new FlashPlayerController(x, y, width, height);
                              });
}
