#pragma once

// Whether the interactive user's graphical session is up, so that tools of
// the user's session can be started in it. A root service asks logind for an
// active seat0 session (or, on a machine without a seat manager, for the
// display it was given); any other caller runs inside a session already and
// gets true.
namespace SystemSpecific {

bool isGraphicalSessionUp();

} // namespace SystemSpecific
