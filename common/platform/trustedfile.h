#pragma once

#include <string>
#include <sys/stat.h>

// Whether a program may run, load or obey a file: only when nobody but root
// and the program's own user can change it. A root program of the box must
// never take what the tools' group or a desktop user can write, be it a
// program, a library, a service record or a run state.
namespace trustedfile {

// Empty when info (of the file itself, not followed) belongs to root or to
// the effective user and neither group nor others may write it; a folder
// with the sticky bit counts as closed, since nobody can replace what others
// put in it. Otherwise why not, naming path.
std::string entryProblem(const std::string &path, const struct stat &info);

// The file path names, with every link resolved, when every entry the
// kernel meets on the way there (each folder from "/", each link, the file
// itself) passes entryProblem(), a link counting only when it is root's or
// the effective user's, since its owner may repoint it even in a sticky
// folder. ".." steps back from where the walk stands, past the link it
// followed, as the kernel does; a relative path starts at the current
// folder. Otherwise empty, with why not in *why (also when path does not
// exist). Nobody but root and this user can change what the result names,
// so starting or opening the result, not path, runs what was checked.
// Thread-safe.
std::string resolve(const std::string &path, std::string *why);

// Empty when resolve() finds path trusted, otherwise why not.
std::string problem(const std::string &path);

// The program execvp() would run for name: name itself when it holds a '/',
// otherwise the first executable regular file of that name in PATH (the
// default search path when PATH is unset). Empty when there is none.
std::string resolveProgram(const std::string &name);

} // namespace trustedfile
