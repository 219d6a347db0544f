#pragma once

namespace cxui {

// A text field whose completion inserts the common prefix of its matches
// while one types, but has no list of matches, completes nothing: its
// inline completion is switched off before a typed text reaches it. The
// file chooser's location field drops its list when a folder cannot be
// read and leaves inline completion on; the toolkit then looks for the
// prefix in a list that is not there after every key, each time with a
// critical on stderr. The chooser switches it on again with the next
// folder it reads. Called once at start; true when the guard is in place
// (false without the toolkit).
bool GuardEntryCompletion();

}  // namespace cxui
