#pragma once

// The keys of an addon description ("addon.json") and the kind names of
// AddonType. Keys are case-sensitive; kind names are compared without regard
// to case.
namespace addonmetadata {

inline constexpr char descriptionFileName[] = "addon.json";

inline constexpr char keyName[] = "Name";
inline constexpr char keyAddonType[] = "AddonType";
inline constexpr char keySubType[] = "SubType";
inline constexpr char keyFile[] = "File";
inline constexpr char keyArguments[] = "Arguments";
inline constexpr char keyKeepAlive[] = "KeepAlive";
inline constexpr char keyForceChild[] = "ForceChild";
inline constexpr char keyAbi[] = "ABI";

inline constexpr char typeExec[] = "Exec";
inline constexpr char typeHelper[] = "Helper";
inline constexpr char typeLib[] = "Lib";
inline constexpr char typeNop[] = "Nop";
inline constexpr char typeQtlib[] = "Qtlib";

inline constexpr char subTypeBlocking[] = "Blocking";
inline constexpr char subTypeOneshot[] = "Oneshot";

// Libraries and plug-ins are named without it in the description.
inline constexpr char librarySuffix[] = ".so";

} // namespace addonmetadata
