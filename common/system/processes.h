#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// The box's own services, finding processes of the tools, per-process
// figures and ending processes. Processes are matched by the exact name of
// their executable (as the kernel resolved it), never by a prefix and never
// by the 15-character command name. Figures are 64-bit. The per-process
// functions print their failures to standard output. Any thread.
namespace SystemSpecific {

// Sorted names of the installed services that begin with "ov" (case-
// sensitive), without the bus service "ovdbus".
QStringList getOwnServices();

// The pid of the tool's running service, else of the first process whose
// executable is named program; -1 when none runs.
int64_t getPidOfTool(const QString &program);

QDateTime getProcessCreationTime(int processId);       // UTC; invalid on failure
uint64_t getProcessHandleCount(int processId);         // open descriptors
uint64_t getProcessMemoryUsage(int processId);         // resident bytes
uint64_t getProcessVirtualMemoryUsage(int processId);  // virtual size in bytes
uint64_t getProcessReadRate(int processId);            // bytes read since start
uint64_t getProcessWriteRate(int processId);           // bytes written since start
uint64_t getProcessReceiveRate(int processId);         // always 0
uint64_t getProcessSendRate(int processId);            // always 0
uint64_t getProcessThreadCount(int processId);         // 0 when not found

bool isProcessRunning(int processId);
bool isProcessRunningByName(const QByteArray &name);

// Ends the process at once (SIGKILL). Ids below 1 are refused: kill(2)
// would take them for process groups or every process.
bool killProcess(int processId);
// Ends every process whose executable is named exactly name; an empty name
// ends nothing. True when at least one was ended.
bool killProcessesByName(const QByteArray &name);

// The main-window operations of processutil.
bool makeMainWindowTopmost(int processId);
bool maximizeMainWindow(int processId);
bool minimizeMainWindow(int processId);
bool placeMainWindowOnForeground(int processId);
bool restoreMainWindow(int processId);

} // namespace SystemSpecific
