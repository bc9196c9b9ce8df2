#pragma once
// The protocol-buffer library behind every message class: its version is
// checked before discovery starts, and kemoCleanup shuts it down.

namespace kemo::discovery {

// Ends the process with the protocol-buffer library's own message when the
// library linked in cannot serve the message classes it was compiled for.
void verifyProtocolLibraryVersion();

// Frees the protocol-buffer library's global state, once; later calls do
// nothing. No message may be made, parsed or serialised afterwards. Any
// thread.
void shutDownProtocolLibrary();

}  // namespace kemo::discovery
