#pragma once

// The web server's listener ports when its settings rows (module "Server")
// are absent: its defaults table and the programs that build addresses of
// its listeners share them, so both agree on a box whose rows were never
// written.
namespace webserverports {

constexpr int kPublicPort = 8080; // PUBLIC_PORT
constexpr int kLocalPort = 9090; // LOCAL_PORT

} // namespace webserverports
