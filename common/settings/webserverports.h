#pragma once

class Config;

// The web server's listener ports when its settings rows (module "Server")
// are absent: its defaults table and the programs that build addresses of
// its listeners share them, so both agree on a box whose rows were never
// written (a first boot where another program starts before the web server
// stored its defaults).
namespace webserverports {

constexpr int kPublicPort = 8080; // PUBLIC_PORT
constexpr int kLocalPort = 9090; // LOCAL_PORT
constexpr int kWebsocketPort = 8888; // WEBSOCKET_PORT

// The ports as another program reads them from the web server's rows
// through config; a row that is absent or holds no port gives the default.
int publicPort(Config *config);
int localPort(Config *config);

} // namespace webserverports
