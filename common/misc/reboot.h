#pragma once

// Reboots the machine unless the reboot-delay file (paths::getRebootDelayFile,
// put there by an operator) names a later moment as "dd.MM.yyyy HH:mm:ss".
// A missing, unreadable or unparsable file means no delay.
void rebootUnlessDelayed();
